/*
 * Draws a progress bar inside a bordered rectangle. The setters store the range, position, border
 * and colours under the control's guard. SetPos releases its guard before it redraws. Paint fills
 * the border, shrinks the rectangle by the border width, then splits the inner width at BarWidth's
 * result.
 */
#include "setup/toolkit/process_ctrl.h"

#include <algorithm>
#include <cmath>

using namespace platform;

ProcessCtrl::ProcessCtrl(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CommonCtrl(parent, left, top, right, bottom) {}

void ProcessCtrl::SetRange(int32_t minimum, int32_t maximum) {
  auto guard = Guard();
  m_nMin = minimum;
  m_nMax = maximum;
}

void ProcessCtrl::SetPos(int32_t pos) {
  {
    auto guard = Guard();
    m_nPos = pos;
  }
  Draw(nullptr);
}

void ProcessCtrl::SetBorder(int32_t width, COLORREF colour) {
  auto guard = Guard();
  m_nBorderWidth = width;
  m_clrBorder = colour;
}

void ProcessCtrl::SetBarColours(COLORREF bar, COLORREF background) {
  auto guard = Guard();
  m_clrBar = bar;
  m_clrBackground = background;
}

int32_t ProcessCtrl::BarWidth(int32_t innerWidth) const {
  // An empty range has no defined bar: draw none rather than divide by zero.
  if (m_nMax <= m_nMin || innerWidth <= 0) return 0;
  // Doubles keep the product from overflowing int32. Example: min 0, max 200, position 50, inner
  // width 100 gives 50 * 100 / 200 = 25; position 250 gives 125, which is clamped to 100.
  const double width = std::trunc((static_cast<double>(m_nPos) - m_nMin) * innerWidth /
                                  (static_cast<double>(m_nMax) - m_nMin));
  return static_cast<int32_t>(std::clamp(width, 0.0, static_cast<double>(innerWidth)));
}

int ProcessCtrl::Draw(HDC hdc) {
  return DrawLocked(hdc, [this](HDC dc) { return Paint(dc); });
}

int ProcessCtrl::Paint(HDC hdc) {
  if (!m_bVisible) return 0;
  if (m_nBorderWidth > 0) FillColour(hdc, m_rect.GetRect(), m_clrBorder);
  CommonRect inner = m_rect;
  // A negative border width counts as none.
  inner.Deflate(std::max(m_nBorderWidth, 0));
  const int32_t bar = BarWidth(inner.Width());
  if (m_bDrawBitmap) {
    DrawBitmapAt(hdc, m_hStateBitmap[0], inner.Left(), inner.Top(), inner.Width(), inner.Height());
    // The bar bitmap covers only the bar's width, on top of the full-width background bitmap.
    if (bar > 0) DrawBitmapAt(hdc, m_hStateBitmap[1], inner.Left(), inner.Top(), bar, inner.Height());
  } else {
    FillColour(hdc, RECT{inner.Left(), inner.Top(), inner.Left() + bar, inner.Bottom()}, m_clrBar);
    FillColour(hdc, RECT{inner.Left() + bar, inner.Top(), inner.Right(), inner.Bottom()}, m_clrBackground);
  }
  return 1;
}
