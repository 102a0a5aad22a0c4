/*
 * Creates dialog fonts by scaling a 96-DPI pixel size to the window's screen.
 */
#include "foundation/ui_font.h"

#include <algorithm>

using namespace platform;

HFONT CreateUiFont(int size, bool bold, HWND window, std::wstring face) {
  LOGFONTW font;
  HDC dc = GetDC(window);
  // At 144 DPI, size 12 gives a height of -18.
  font.lfHeight = -MulDiv(size, GetDeviceCaps(dc, LOGPIXELSY), 96);
  ReleaseDC(window, dc);
  font.lfWeight = bold ? FW_BOLD : 0;
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.data(), n, font.lfFaceName);
  font.lfFaceName[n] = 0;
  return CreateFontIndirectW(&font);
}

std::wstring GetDefaultFontFace() { return L"ArialMT"; }
