/*
 * Draws a colour button that carries an icon, a title and a body text. Each setter stores one
 * value under the control lock; the object only keeps the handles it is given. Draw reuses the
 * inherited frame and then places each part by a rectangle relative to the control's top-left
 * corner, so moving the control moves all of them.
 */
#include "setup/toolkit/button_color_with_title_ctrl.h"

using namespace platform;

ButtonColorWithTitleCtrl::ButtonColorWithTitleCtrl(HWND parent, int32_t left, int32_t top, int32_t right,
                                                   int32_t bottom)
    : ButtonColorCtrlEx(parent, left, top, right, bottom) {}

void ButtonColorWithTitleCtrl::SetIcon(HBITMAP bitmap) {
  auto guard = Guard();
  m_hIcon = bitmap;
}

void ButtonColorWithTitleCtrl::SetTitle(const std::wstring& title) {
  auto guard = Guard();
  m_strTitle = title;
}

void ButtonColorWithTitleCtrl::SetTitleFont(HFONT font) {
  auto guard = Guard();
  m_hTitleFont = font;
}

void ButtonColorWithTitleCtrl::SetTitleColour(COLORREF colour) {
  auto guard = Guard();
  m_clrTitle = colour;
}

void ButtonColorWithTitleCtrl::SetTitleRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto guard = Guard();
  m_rcTitle = RECT{left, top, right, bottom};
}

void ButtonColorWithTitleCtrl::SetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  auto guard = Guard();
  m_rcTextArea = RECT{left, top, right, bottom};
}

void ButtonColorWithTitleCtrl::SetIconRect(int32_t x, int32_t y, int32_t width, int32_t height) {
  auto guard = Guard();
  m_nIconX = x;
  m_nIconY = y;
  m_nIconWidth = width;
  m_nIconHeight = height;
}

int ButtonColorWithTitleCtrl::Draw(HDC hdc) {
  auto guard = Guard();
  if (!m_bVisible || !hdc) return 0;
  DrawFrame(hdc);
  const int left = m_rect.Left(), top = m_rect.Top();
  // Without an icon this step is skipped; the icon is drawn at the size set by SetIconRect, not at
  // the bitmap's own size.
  if (m_hIcon) DrawBitmapAt(hdc, m_hIcon, left + m_nIconX, top + m_nIconY, m_nIconWidth, m_nIconHeight);
  RECT title = m_rcTitle;
  // Relative to absolute: a control at 100,50 with title rect 10,5,200,25 draws the title in
  // 110,55,300,75.
  OffsetRect(&title, left, top);
  // The title keeps its own fixed colour, while the body text below takes the state colour that
  // DrawFrame set. Both use the same format flags.
  DrawTextIn(hdc, m_strTitle, m_hTitleFont, m_clrTitle, title, m_nTextFormat);
  RECT text = m_rcTextArea;
  OffsetRect(&text, left, top);
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, text, m_nTextFormat);
  // The focus frame follows the whole control, not the text area.
  DrawFocus(hdc, m_nBorderWidth + 2);
  return 1;
}
