// The keyboard focus of a skinned dialog, whose buttons, check boxes and links are drawn by
// the dialog rather than being windows of their own: which of them has it, Tab's order
// through them and the dialog's child windows (an edit field), a press that gives a control
// the focus, and the keys that press the focused one. Used on the dialog's own thread only.
//
// A control has the focus while the dialog window has the window focus; its dotted frame shows
// only once a key has been pressed in the dialog (the window layer's keyboard cues,
// WM_QUERYUISTATE), as on Windows: a click alone gives the focus without the frame.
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
  // focus (an edit field with its whole text selected); a control gets it through the dialog,
  // and shows it (Tab is a key: the frames show from then on).
  void Move(platform::HWND dialog, const std::vector<TabStop>& stops, bool backwards);
  // A press of the mouse on a control of the tab order: it takes the focus, and the dialog the
  // window focus (an edit field that had it loses its caret); the frame waits for a key.
  void Press(platform::HWND dialog, ButtonCtrlEx* control);
  // The control that has the focus while the dialog has the window focus, or null.
  ButtonCtrlEx* Focused() const { return m_pFocused; }
  // The dialog got or lost the window focus: the focused control shows it or not. Whether
  // its look changed.
  bool OnDialogFocus(platform::HWND dialog, bool has);
  // The dialog's keyboard cues changed (WM_UPDATEUISTATE); whether the look changed.
  bool OnCuesChanged(platform::HWND dialog);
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
  // Shows the frame on the focused control when the dialog has the focus and the cues are on,
  // and on no other; whether that changed.
  bool ShowFrame(platform::HWND dialog);
  ButtonCtrlEx* m_pFocused = nullptr;
  ButtonCtrlEx* m_pFramed = nullptr;  // the control that shows the frame
  ButtonCtrlEx* m_pHeld = nullptr;    // the control Space went down on
  bool m_bActive = false;             // the dialog has the window focus for m_pFocused
};
