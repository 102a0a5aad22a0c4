#include "setup/toolkit/text_extent.h"

using namespace platform;

SIZE MeasureText(HFONT font, const std::wstring& text, UINT format, int width) {
  SIZE size{0, 0};
  if (text.empty()) return size;
  // A context of its own: measuring needs no window, so any thread may measure.
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return size;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  RECT rect{0, 0, width, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
  if (old) SelectObject(dc, old);
  DeleteDC(dc);
  size.cx = rect.right - rect.left;
  size.cy = rect.bottom - rect.top;
  return size;
}
