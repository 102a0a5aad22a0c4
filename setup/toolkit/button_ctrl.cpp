/*
 * Wraps a real owner-drawn dialog button. Attach or AttachWindow adopt the window, and the text
 * and visibility setters store under the lock and then pass the change to the window outside it.
 * OnDrawItem answers WM_DRAWITEM by painting the border, the pressed or normal fill and the text
 * into the rectangle the record gives.
 */
#include "setup/toolkit/button_ctrl.h"

using namespace platform;

ButtonCtrl::ButtonCtrl(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CommonCtrl(parent, left, top, right, bottom) {}

void ButtonCtrl::SetText(const std::wstring& text) {
  HWND window = nullptr;
  {
    auto guard = Guard();
    m_strText = text;
    window = m_hWindow;
  }
  // Outside the lock: setting a window's text may be handed to its thread.
  if (window) SetWindowTextW(window, text.c_str());
}

std::wstring ButtonCtrl::GetText() { return CommonCtrl::GetText(); }

// Unlike the base version, this leaves m_nState and m_bPressed as they are when hiding.
void ButtonCtrl::SetVisible(bool visible) {
  HWND window = nullptr;
  {
    auto guard = Guard();
    m_bVisible = visible;
    window = m_hWindow;
  }
  if (window) ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
}

bool ButtonCtrl::IsVisible() { return CommonCtrl::IsVisible(); }

bool ButtonCtrl::Attach(HWND dialog, int32_t id) {
  HWND window = GetDlgItem(dialog, id);
  // The id is stored even when the dialog has no such item, in which case the result is false.
  SetId(id);
  return AttachWindow(window);
}

bool ButtonCtrl::AttachWindow(HWND hwnd) {
  RECT client;
  // The client rectangle is asked for before the lock is taken; its origin is 0,0, so m_rect
  // becomes local coordinates.
  const bool hasClient = hwnd && GetClientRect(hwnd, &client);
  auto guard = Guard();
  m_hWindow = hwnd;
  // The button window itself becomes the parent, so the parent-directed calls of the base, such as
  // InvalidateRect, act on the button.
  m_hParent = hwnd;
  if (hasClient) m_rect.Set(client.left, client.top, client.right, client.bottom);
  return hwnd != nullptr;
}

void ButtonCtrl::SetBorder(int32_t width, COLORREF colour) {
  auto guard = Guard();
  m_nBorderWidth = width;
  m_clrBorder = colour;
}

void ButtonCtrl::SetFillColours(COLORREF pressed, COLORREF normal) {
  auto guard = Guard();
  m_clrPressedFill = pressed;
  m_clrNormalFill = normal;
}

int ButtonCtrl::OnDrawItem(const DRAWITEMSTRUCT* drawItem) {
  if (!drawItem) return 0;
  auto guard = Guard();
  // With a negative id every draw record is taken as this button's.
  if (!m_bVisible || (m_nId >= 0 && drawItem->CtlID != static_cast<UINT>(m_nId))) return 0;
  HDC hdc = drawItem->hDC;
  const RECT& item = drawItem->rcItem;
  // The item rectangle replaces m_rect on each draw, so a resized button is painted at its new
  // size.
  m_rect.Set(item.left, item.top, item.right, item.bottom);
  SetBkMode(hdc, TRANSPARENT);
  // With border width 0 no border is painted and the fill covers the whole item.
  if (m_nBorderWidth > 0) FillColour(hdc, m_rect.GetLocalRect(), m_clrBorder);
  CommonRect inner = m_rect;
  inner.Deflate(m_nBorderWidth);
  // ODS_SELECTED in the record's state chooses the pressed fill.
  FillColour(hdc, inner.GetRect(), (drawItem->itemState & ODS_SELECTED) ? m_clrPressedFill : m_clrNormalFill);
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, item, m_nTextFormat);
  return 1;
}
