// A flat button of colours: a border and a fill per state under its text. A colour of 0
// means "not painted", so pure black is never a border or fill.
#pragma once

#include "setup/toolkit/button_ctrl_ex.h"

class ButtonColorCtrlEx : public ButtonCtrlEx {
 public:
  ButtonColorCtrlEx(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  int Draw(platform::HDC hdc) override;

  virtual void SetBorderColours(platform::COLORREF normal, platform::COLORREF hover, platform::COLORREF pressed,
                                platform::COLORREF disabled);
  virtual void SetBorderWidth(int32_t width);
  virtual void SetFillColours(platform::COLORREF normal, platform::COLORREF hover, platform::COLORREF pressed,
                              platform::COLORREF disabled);

 protected:
  // Border and fill of the current state, which also makes its state colour the text colour.
  void DrawFrame(platform::HDC hdc);

  platform::COLORREF m_clrFill[4] = {};
  platform::COLORREF m_clrBorder[4] = {};
  int32_t m_nBorderWidth = 0;
};
