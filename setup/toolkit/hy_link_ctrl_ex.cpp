/*
 * Draws a link as a button bitmap, with its text in the hover font while hovered or pressed.
 */
#include "setup/toolkit/hy_link_ctrl_ex.h"

using namespace platform;

HyLinkCtrlEx::HyLinkCtrlEx(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : ButtonCtrlEx(parent, left, top, right, bottom) {}

void HyLinkCtrlEx::SetHoverFont(HFONT font) {
  auto guard = Guard();
  m_hHoverFont = font;
}

int HyLinkCtrlEx::Draw(HDC hdc) {
  auto guard = Guard();
  if (!m_bVisible || !hdc) return 0;
  HBITMAP bitmap = StateBitmap(m_hStateBitmap, m_nState);
  TakeStateColour();
  if (m_bDrawBitmap) DrawBitmap(hdc, bitmap);
  const bool hot = m_nState == kStateHover || m_nState == kStatePressed;
  // With no hover font set, hot text falls back to the context's current font.
  DrawTextIn(hdc, m_strText, hot ? m_hHoverFont : m_hFont, m_clrText, m_rect.GetRect(), m_nTextFormat);
  // The focus frame is drawn last, over the text.
  DrawFocus(hdc, 0);
  return 1;
}
