/*
 * Draws the check box with its box bitmap and label placed by offsets from the control's top-left
 * corner. Both offset setters store under the lock, and Draw measures the label into m_rcText so
 * that GetTextRect gives the space it really takes.
 */
#include "setup/toolkit/check_button_ctrl_ex.h"

using namespace platform;

CheckButtonCtrlEx::CheckButtonCtrlEx(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CheckButtonCtrl(parent, left, top, right, bottom) {}

void CheckButtonCtrlEx::SetBoxRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  auto guard = Guard();
  m_nBoxX = x;
  m_nBoxY = y;
  m_nBoxWidth = width;
  m_nBoxHeight = height;
}

void CheckButtonCtrlEx::SetTextOffsetRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  auto guard = Guard();
  m_nTextX = x;
  m_nTextY = y;
  m_nTextWidth = width;
  m_nTextHeight = height;
}

int CheckButtonCtrlEx::Draw(HDC hdc) {
  auto guard = Guard();
  if (!m_bVisible || !hdc) return 0;
  HBITMAP bitmap = CurrentBitmap();
  TakeStateColour();
  const int left = m_rect.Left(), top = m_rect.Top();
  // The box is drawn at the set size, and only when the draw-bitmap flag is on.
  if (m_bDrawBitmap) DrawBitmapAt(hdc, bitmap, left + m_nBoxX, top + m_nBoxY, m_nBoxWidth, m_nBoxHeight);
  // A control at 20,100 with text offsets 18,2 and size 200x16 gives the rectangle 38,102,238,118.
  const RECT textRect{left + m_nTextX, top + m_nTextY, left + m_nTextX + m_nTextWidth, top + m_nTextY + m_nTextHeight};
  // With empty text m_rcText keeps its value from an earlier draw.
  if (!m_strText.empty()) {
    // Measured in the context's current font, before the control's own is selected.
    RECT measured = textRect;
    DrawTextW(hdc, m_strText.c_str(), static_cast<int>(m_strText.size()), &measured, m_nTextFormat | DT_CALCRECT);
    m_rcText = measured;
  }
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, textRect, m_nTextFormat);
  // Inset 0 puts the focus frame on the control's own edge.
  DrawFocus(hdc, 0);
  return 1;
}
