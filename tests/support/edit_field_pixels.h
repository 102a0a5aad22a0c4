// What an enabled "edit" field shows, read from its window's pixels: its grey border, its text
// exactly as DrawTextW draws that text alone in the field's font (at whatever horizontal
// scroll the field has), nothing else inside the border, and the caret when it has the focus.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace testsupport {

inline ::testing::AssertionResult FieldShowsText(platform::HWND edit, const std::wstring& text, bool caret) {
  using namespace platform;
  HWND top = edit;
  while (GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) top = GetParent(top);
  RECT field, window;
  if (!GetWindowRect(edit, &field) || !GetWindowRect(top, &window)) return ::testing::AssertionFailure() << "no field";
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(top, &width, &height);
  const int x0 = field.left - window.left, y0 = field.top - window.top;
  const int fw = field.right - field.left, fh = field.bottom - field.top;
  if (x0 < 0 || y0 < 0 || x0 + fw > width || y0 + fh > height) {
    return ::testing::AssertionFailure() << "the field lies outside its window's pixels";
  }
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y0 + y) * width + x0 + x] & 0xFFFFFF; };
  for (int x = 0; x < fw; ++x) {
    if (at(x, 0) != 0x7A7A7A || at(x, fh - 1) != 0x7A7A7A) return ::testing::AssertionFailure() << "border at x " << x;
  }
  for (int y = 0; y < fh; ++y) {
    if (at(0, y) != 0x7A7A7A || at(fw - 1, y) != 0x7A7A7A) return ::testing::AssertionFailure() << "border at y " << y;
  }
  RECT format, inner{1, 1, fw - 1, fh - 1}, area;
  SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
  IntersectRect(&area, &format, &inner);
  for (int y = inner.top; y < inner.bottom; ++y) {
    for (int x = inner.left; x < inner.right; ++x) {
      const bool inText = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
      if (!inText && at(x, y) != 0xFFFFFF) return ::testing::AssertionFailure() << "drawn beside the text at " << x << "," << y;
    }
  }

  // The text alone, with as much white on both sides as the field is wide.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  SIZE size;
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const int areaWidth = area.right - area.left;
  const int stripWidth = 2 * areaWidth + size.cx;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, stripWidth, fh);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, stripWidth, fh};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &all, white);
  DeleteObject(white);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  RECT place{areaWidth, area.top, stripWidth, area.bottom};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place, DT_SINGLELINE | DT_NOPREFIX);
  std::vector<uint32_t> alone(static_cast<size_t>(stripWidth) * fh);
  GetBitmapBits(bitmap, static_cast<long>(alone.size() * 4), alone.data());
  SelectObject(dc, oldBitmap);
  SelectObject(dc, oldFont);
  DeleteObject(bitmap);
  DeleteDC(dc);

  // Some scroll makes every column of the text area the text's own, but for one column with
  // the caret when the field has the focus.
  int best = areaWidth + 1;
  for (int scroll = 0; scroll <= size.cx; ++scroll) {
    int differing = 0;
    for (int x = area.left; x < area.right && differing <= best; ++x) {
      const int column = areaWidth + (x - area.left) + scroll;
      for (int y = area.top; y < area.bottom; ++y) {
        if (at(x, y) != (alone[static_cast<size_t>(y) * stripWidth + column] & 0xFFFFFF)) {
          ++differing;
          break;
        }
      }
    }
    if (differing == (caret ? 1 : 0)) return ::testing::AssertionSuccess();
    best = std::min(best, differing);
  }
  return ::testing::AssertionFailure() << "no scroll shows the text" << (caret ? " and a caret" : "") << ": "
                                       << best << " columns differ at best";
}

}  // namespace testsupport
