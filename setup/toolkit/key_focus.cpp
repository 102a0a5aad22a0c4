#include "setup/toolkit/key_focus.h"

#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl.h"

using namespace platform;

namespace {

bool Usable(const TabStop& stop) {
  if (stop.control) return stop.control->IsVisible() && stop.control->IsEnabled();
  return stop.window && IsWindowVisible(stop.window) && IsWindowEnabled(stop.window);
}

}  // namespace

void KeyFocus::Show(ButtonCtrlEx* control, bool focused) {
  if (control) control->SetFocused(focused);
}

void KeyFocus::Move(HWND dialog, const std::vector<TabStop>& stops, bool backwards) {
  const int count = static_cast<int>(stops.size());
  const HWND focus = GetFocus();
  int at = -1;
  for (int i = 0; i < count && at < 0; ++i) {
    const TabStop& stop = stops[static_cast<size_t>(i)];
    if (stop.window ? stop.window == focus : (stop.control == m_pFocused && focus == dialog)) at = i;
  }
  const int step = backwards ? count - 1 : 1;
  int i = at >= 0 ? at : (backwards ? 0 : count - 1);
  for (int tries = 0; tries < count; ++tries) {
    i = (i + step) % count;
    const TabStop& stop = stops[static_cast<size_t>(i)];
    if (!Usable(stop)) continue;
    CancelSpace();
    Show(m_pFocused, false);
    m_pFocused = stop.control;
    if (stop.window) {
      m_bShown = false;
      SetFocus(stop.window);
    } else {
      m_bShown = true;
      Show(m_pFocused, true);
      SetFocus(dialog);
    }
    InvalidateRect(dialog, nullptr, 0);
    return;
  }
}

bool KeyFocus::OnDialogFocus(bool has) {
  if (!has) CancelSpace();
  if (!m_pFocused || m_bShown == has) return false;
  m_bShown = has;
  Show(m_pFocused, has);
  return true;
}

bool KeyFocus::TakesEnter() const {
  return m_pFocused && m_bShown && !dynamic_cast<CheckButtonCtrl*>(m_pFocused) && m_pFocused->IsVisible() &&
         m_pFocused->IsEnabled();
}

bool KeyFocus::PressEnter() { return TakesEnter() && m_pFocused->Click() != 0; }

bool KeyFocus::SpaceDown(bool repeat) {
  if (repeat || m_pHeld || !m_pFocused || !m_bShown || !m_pFocused->IsVisible() || !m_pFocused->IsEnabled()) {
    return false;
  }
  m_pHeld = m_pFocused;
  m_pHeld->SetKeyPressed(true);
  return true;
}

bool KeyFocus::SpaceUp() {
  ButtonCtrlEx* held = m_pHeld;
  if (!held) return false;
  CancelSpace();
  if (held == m_pFocused && m_bShown) held->Click();
  return true;
}

bool KeyFocus::CancelSpace() {
  if (!m_pHeld) return false;
  m_pHeld->SetKeyPressed(false);
  m_pHeld = nullptr;
  return true;
}
