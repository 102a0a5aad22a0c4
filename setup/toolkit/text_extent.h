// How much room a text takes, measured by the text code that draws it, so that a layout can
// give a label or button a box its text fits in.
#pragma once

#include <string>

#include "platform/gui/canvas.h"

// The width and height of text in font, laid out as DrawTextW lays it out with format: a
// wrapped text is broken into lines no wider than width; a single line ignores width.
platform::SIZE MeasureText(platform::HFONT font, const std::wstring& text, platform::UINT format, int width);
