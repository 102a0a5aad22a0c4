/*
 * Tracks which windowless button of a skinned dialog has the keyboard focus, which one shows the
 * focus frame and which one Space is holding down. Move walks the tab stops and gives the window
 * focus either to a child window or to the dialog itself, recording the control in the second
 * case; Press does the same for a mouse press. ShowFrame is the one place that turns a frame on or
 * off, working from the focused control, whether the dialog is active and the dialog's keyboard
 * cues. Each change of focus first cancels a held Space, so a later key-up cannot click a control
 * that Space did not go down on.
 */
#include "setup/toolkit/key_focus.h"

#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl.h"

using namespace platform;

namespace {

// A control stop is judged by the control and a window stop by its window; a stop with neither is
// never usable.
bool Usable(const TabStop& stop) {
  if (stop.control) return stop.control->IsVisible() && stop.control->IsEnabled();
  return stop.window && IsWindowVisible(stop.window) && IsWindowEnabled(stop.window);
}

}  // namespace

bool KeyFocus::ShowFrame(HWND dialog) {
  const bool cues = !(SendMessageW(dialog, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS);
  // The frame goes to the focused control only while the dialog is active and the cues are on; an
  // unchanged result answers false, so the caller can skip a repaint.
  ButtonCtrlEx* framed = m_bActive && cues ? m_pFocused : nullptr;
  if (framed == m_pFramed) return false;
  if (m_pFramed) m_pFramed->SetFocused(false);
  m_pFramed = framed;
  if (framed) framed->SetFocused(true);
  return true;
}

void KeyFocus::Move(HWND dialog, const std::vector<TabStop>& stops, bool backwards) {
  const int count = static_cast<int>(stops.size());
  const HWND focus = GetFocus();
  int at = -1;
  for (int i = 0; i < count && at < 0; ++i) {
    const TabStop& stop = stops[static_cast<size_t>(i)];
    // A control stop counts as current only while the dialog itself has the window focus, so a
    // control recorded while an edit field has the focus is not taken as the current stop.
    if (stop.window ? stop.window == focus : (stop.control == m_pFocused && focus == dialog)) at = i;
  }
  // Stepping by count - 1 is one step back modulo count and keeps i non-negative: with count 3,
  // going back from 0 gives (0 + 2) % 3 = 2. Starting from none at count - 1 (forward) or 0 (back)
  // makes the first step land on the first or the last stop.
  const int step = backwards ? count - 1 : 1;
  int i = at >= 0 ? at : (backwards ? 0 : count - 1);
  // At most one full lap; when no stop is usable, the focus stays where it was.
  for (int tries = 0; tries < count; ++tries) {
    i = (i + step) % count;
    const TabStop& stop = stops[static_cast<size_t>(i)];
    if (!Usable(stop)) continue;
    CancelSpace();
    m_pFocused = stop.control;
    // A child-window stop clears the recorded control, so no frame shows while an edit field has
    // the focus.
    m_bActive = stop.control != nullptr;
    if (stop.window) {
      SetFocus(stop.window);
      // The keyboard brings the focus to a field: all its text is selected, as a dialog's is.
      if (SendMessageW(stop.window, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(stop.window, EM_SETSEL, 0, -1);
    } else {
      SetFocus(dialog);
    }
    // A move by the keyboard shows the frames (a routed Tab has turned them on already).
    SendMessageW(dialog, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, static_cast<int>(UISF_HIDEFOCUS)), 0);
    ShowFrame(dialog);
    InvalidateRect(dialog, nullptr, 0);
    return;
  }
}

void KeyFocus::Press(HWND dialog, ButtonCtrlEx* control) {
  if (!control) return;
  CancelSpace();
  m_pFocused = control;
  m_bActive = true;
  SetFocus(dialog);
  ShowFrame(dialog);
}

bool KeyFocus::OnDialogFocus(HWND dialog, bool has) {
  if (!has) CancelSpace();
  if (m_pFocused) m_bActive = has;
  return ShowFrame(dialog);
}

bool KeyFocus::OnCuesChanged(HWND dialog) { return ShowFrame(dialog); }

bool KeyFocus::TakesEnter() const {
  return m_pFocused && m_bActive && !dynamic_cast<CheckButtonCtrl*>(m_pFocused) && m_pFocused->IsVisible() &&
         m_pFocused->IsEnabled();
}

// Answers true only when the click itself reports nonzero.
bool KeyFocus::PressEnter() { return TakesEnter() && m_pFocused->Click() != 0; }

bool KeyFocus::SpaceDown(bool repeat) {
  if (repeat || m_pHeld || !m_pFocused || !m_bActive || !m_pFocused->IsVisible() || !m_pFocused->IsEnabled()) {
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
  // held is kept before CancelSpace clears m_pHeld. The answer is true even without a click,
  // because the control's pressed look has changed.
  if (held == m_pFocused && m_bActive) held->Click();
  return true;
}

bool KeyFocus::CancelSpace() {
  if (!m_pHeld) return false;
  m_pHeld->SetKeyPressed(false);
  m_pHeld = nullptr;
  return true;
}
