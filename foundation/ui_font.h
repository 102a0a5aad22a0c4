// The dialog fonts.
#pragma once

#include <string>

#include "platform/gui/canvas.h"

// A font of size pixels at 96 DPI scaled to the window's screen (height
// -MulDiv(size, LOGPIXELSY, 96)), bold (weight 700) or default weight, in the face (at most
// 31 characters); every other field zero.
platform::HFONT CreateUiFont(int size, bool bold, platform::HWND window, std::wstring face);

// The face the dialog and its controls use by default: "ArialMT".
std::wstring GetDefaultFontFace();
