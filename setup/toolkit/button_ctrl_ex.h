// A windowless push button: per-state bitmaps and text colours, and the mouse state
// machine that reports a click to the parent as WM_COMMAND. The base of the colour
// button, the link and the check boxes.
#pragma once

#include "setup/toolkit/common_ctrl.h"

class ButtonCtrlEx : public CommonCtrl {
 public:
  ButtonCtrlEx(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  int Draw(platform::HDC hdc) override;
  // Disabling shows the disabled state; enabling keeps it until the next mouse event.
  void SetEnabled(bool enabled) override;

  // Each answers whether the control took the event; a disabled or invisible control
  // takes none. A release inside after a press inside sends the click.
  virtual int OnMouseMove(int x, int y);
  virtual int OnLButtonDown(int x, int y);
  virtual int OnLButtonUp(int x, int y);
  // The pointer left the parent window, or a modal box took it: a move outside, except for a
  // press the parent still holds the pointer for, which its release decides (answers 1 then).
  virtual int OnMouseLeave();
  // A click by key (Space or Enter on the focused control): reports it as a click of the
  // mouse does; whether the control took it (a hidden or disabled one takes none).
  virtual int Click();
  // Held down by a key (Space) or let go: the pressed look, or the normal one.
  void SetKeyPressed(bool pressed);

 protected:
  // The state's entry of a four-entry table, or null outside 0-3.
  static platform::HBITMAP StateBitmap(const platform::HBITMAP (&table)[4], int32_t state);
  // Makes the state colour the text colour (unchanged for a state outside 0-3).
  void TakeStateColour();
  // The bitmap Draw shows: the state table's entry.
  virtual platform::HBITMAP CurrentBitmap() const;
};
