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
  // Enter (see TakesEnter): clicks the focused push button; whether one was clicked.
  bool PressEnter();
  // Space goes down on the focused control (it looks pressed; the keyboard's repeats change
  // nothing) and clicks it on its way up. Each answers whether a control's look changed;
  // SpaceUp clicks only the control Space went down on, still focused.
  bool SpaceDown(bool repeat);
  bool SpaceUp();
  // Lets go of a press by Space without a click (Escape, or the focus going elsewhere).
  bool CancelSpace();
  // Whether Space holds a control down.
  bool SpaceHeld() const { return m_pHeld != nullptr; }

 private:
  void Show(ButtonCtrlEx* control, bool focused);
  ButtonCtrlEx* m_pFocused = nullptr;
  ButtonCtrlEx* m_pHeld = nullptr;  // the control Space went down on
  bool m_bShown = false;
};
