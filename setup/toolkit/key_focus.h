// The keyboard focus of a skinned dialog, whose buttons, check boxes and links are drawn by
// the dialog rather than being windows of their own: which of them has it, Tab's order
// through them and the dialog's child windows (an edit field), and the keys that press the
// focused one. Used on the dialog's own thread only.
#pragma once

#include <vector>

#include "platform/gui/window.h"

class ButtonCtrlEx;

// One place in the tab order: a windowless control or a child window.
struct TabStop {
  ButtonCtrlEx* control = nullptr;
  platform::HWND window = nullptr;
};

class KeyFocus {
 public:
  // Moves the focus to the next (backwards: previous) visible, enabled stop after the one
  // that has it, wrapping; from none, to the first (last). A child window gets the window
  // focus; a control gets it through the dialog, and shows it.
  void Move(platform::HWND dialog, const std::vector<TabStop>& stops, bool backwards);
  // The control that has the focus while the dialog has the window focus, or null.
  ButtonCtrlEx* Focused() const { return m_pFocused; }
  // The dialog got or lost the window focus: the focused control shows it or not. Whether
  // its look changed.
  bool OnDialogFocus(bool has);
  // Enter goes to the focused push button (not a check box), rather than to the default.
  bool TakesEnter() const;
  // Space (any focused control) or Enter (see TakesEnter): clicks it; whether one was clicked.
  bool Press(bool enter);

 private:
  void Show(ButtonCtrlEx* control, bool focused);
  ButtonCtrlEx* m_pFocused = nullptr;
  bool m_bShown = false;
};
