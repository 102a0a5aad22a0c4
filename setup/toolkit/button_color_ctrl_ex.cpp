/*
 * Paints the flat colour button. Draw takes the control lock and hands the frame to DrawFrame,
 * which indexes the four-entry border and fill tables by m_nState. It then draws the text in that
 * state's colour and, when focused, the focus frame inside the border. The setters fill those
 * tables and the border width that DrawFrame insets by.
 */
#include "setup/toolkit/button_color_ctrl_ex.h"

using namespace platform;

ButtonColorCtrlEx::ButtonColorCtrlEx(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : ButtonCtrlEx(parent, left, top, right, bottom) {}

void ButtonColorCtrlEx::SetBorderColours(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  SetStateTable(m_clrBorder, normal, hover, pressed, disabled);
}

void ButtonColorCtrlEx::SetBorderWidth(int32_t width) {
  auto guard = Guard();
  m_nBorderWidth = width;
}

void ButtonColorCtrlEx::SetFillColours(COLORREF normal, COLORREF hover, COLORREF pressed, COLORREF disabled) {
  SetStateTable(m_clrFill, normal, hover, pressed, disabled);
}

void ButtonColorCtrlEx::DrawFrame(HDC hdc) {
  // A state outside 0-3 would index past the tables, so nothing is painted, not even the text
  // colour change.
  if (m_nState < 0 || m_nState > 3) return;
  const COLORREF border = m_clrBorder[m_nState];
  const COLORREF fill = m_clrFill[m_nState];
  // The colours are read first, then the state colour becomes the text colour that Draw uses next.
  TakeStateColour();
  const RECT rect = m_rect.GetRect();
  // The border is a full-rectangle fill that the fill then covers, leaving a ring: rect 0,0,100,30
  // with width 2 gives inner 2,2,98,28. With a fill of 0 the whole rectangle shows the border
  // colour.
  if (border != 0) FillColour(hdc, rect, border);
  if (fill != 0) {
    const RECT inner{rect.left + m_nBorderWidth, rect.top + m_nBorderWidth, rect.right - m_nBorderWidth,
                     rect.bottom - m_nBorderWidth};
    FillColour(hdc, inner, fill);
  }
}

int ButtonColorCtrlEx::Draw(HDC hdc) {
  auto guard = Guard();
  if (!m_bVisible || !hdc) return 0;
  DrawFrame(hdc);
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, m_rect.GetRect(), m_nTextFormat);
  // Insetting by the border width plus 2 keeps the dotted frame off the border ring.
  DrawFocus(hdc, m_nBorderWidth + 2);
  return 1;
}
