/*
 * Implements the windowless push button's mouse and key state machine. Mouse and key handlers move
 * m_nState among normal, hover, pressed and disabled under the lock, and Draw shows that state's
 * bitmap and text colour. A click, by mouse release or by Click, builds its WM_COMMAND parameters
 * under the lock and sends them to the parent after releasing it.
 */
#include "setup/toolkit/button_ctrl_ex.h"

using namespace platform;

ButtonCtrlEx::ButtonCtrlEx(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CommonCtrl(parent, left, top, right, bottom) {
  m_nState = kStateNormal;
  m_bPressed = false;
  // No bitmap is drawn until SetDrawBitmap sets the flag, even when state bitmaps are given.
  m_bDrawBitmap = 0;
  // Indices 0-3 are normal, hover, pressed and disabled, the order SetStateColours takes.
  m_clrState[0] = 0x333333;
  m_clrState[1] = 0x666666;
  m_clrState[2] = 0x111111;
  m_clrState[3] = 0x999999;
}

HBITMAP ButtonCtrlEx::StateBitmap(const HBITMAP (&table)[4], int32_t state) {
  return state >= 0 && state < 4 ? table[state] : nullptr;
}

void ButtonCtrlEx::TakeStateColour() {
  if (m_nState >= 0 && m_nState < 4) m_clrText = m_clrState[m_nState];
}

HBITMAP ButtonCtrlEx::CurrentBitmap() const { return StateBitmap(m_hStateBitmap, m_nState); }

int ButtonCtrlEx::Draw(HDC hdc) {
  auto guard = Guard();
  if (!m_bVisible || !hdc) return 0;
  HBITMAP bitmap = CurrentBitmap();
  TakeStateColour();
  if (m_bDrawBitmap) DrawBitmap(hdc, bitmap);
  const RECT rect = m_rect.GetRect();
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, rect, m_nTextFormat);
  // The whole control rectangle is recorded as the text rectangle that GetTextRect returns.
  m_rcText = rect;
  DrawFocus(hdc, 1);
  return 1;
}

void ButtonCtrlEx::SetEnabled(bool enabled) {
  auto guard = Guard();
  m_bEnabled = enabled;
  if (!enabled) m_nState = kStateDisabled;
}

int ButtonCtrlEx::OnMouseMove(int x, int y) {
  auto guard = Guard();
  if (!m_bVisible || !m_bEnabled) return 0;
  if (HitTest(x, y)) {
    // A press that left and came back shows pressed again; a plain move inside shows hover.
    m_nState = m_bPressed ? kStatePressed : kStateHover;
    return 1;
  }
  // Moving outside also drops the press, so a later release inside sends no click.
  m_nState = kStateNormal;
  m_bPressed = false;
  return 0;
}

int ButtonCtrlEx::OnLButtonDown(int x, int y) {
  auto guard = Guard();
  if (!m_bVisible || !m_bEnabled) return 0;
  if (HitTest(x, y)) {
    m_bPressed = true;
    m_nState = kStatePressed;
    return 1;
  }
  m_nState = kStateNormal;
  m_bPressed = false;
  return 0;
}

int ButtonCtrlEx::OnLButtonUp(int x, int y) {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  {
    auto guard = Guard();
    // Only a release that follows a press on this control can click.
    if (!m_bVisible || !m_bEnabled || !m_bPressed) return 0;
    m_bPressed = false;
    if (!HitTest(x, y)) {
      m_nState = kStateNormal;
      return 0;
    }
    // After the click the pointer is still over the button, so it shows hover.
    m_nState = kStateHover;
    CommandParams(&wParam, &lParam);
  }
  // Sent without the lock: the parent's handler may open a modal box that paints.
  SendMessageW(m_hParent, WM_COMMAND, wParam, lParam);
  return 1;
}

int ButtonCtrlEx::Click() {
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  {
    auto guard = Guard();
    if (!m_bVisible || !m_bEnabled) return 0;
    CommandParams(&wParam, &lParam);
  }
  // Without the lock, as a click's: the handler may open a modal box.
  SendMessageW(m_hParent, WM_COMMAND, wParam, lParam);
  return 1;
}

void ButtonCtrlEx::SetKeyPressed(bool pressed) {
  auto guard = Guard();
  // Visibility is not checked here, only enabled state.
  if (!m_bEnabled) return;
  m_nState = pressed ? kStatePressed : kStateNormal;
}

int ButtonCtrlEx::OnMouseLeave() {
  // Asked before the lock is taken: the window layer's lock is taken under a control's
  // elsewhere, never the other way round.
  const bool held = m_hParent && GetCapture() == m_hParent;
  auto guard = Guard();
  if (!m_bVisible || !m_bEnabled) return 0;
  // The pressed look stays while the parent still holds the capture, so a drag back in can still
  // click.
  if (m_bPressed && held) return 1;
  m_nState = kStateNormal;
  m_bPressed = false;
  return 0;
}
