// A link: a button whose text takes the hover font while the mouse is over it or
// presses it.
#pragma once

#include "setup/toolkit/button_ctrl_ex.h"

class HyLinkCtrlEx : public ButtonCtrlEx {
 public:
  HyLinkCtrlEx(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  int Draw(platform::HDC hdc) override;
  virtual void SetHoverFont(platform::HFONT font);

 protected:
  platform::HFONT m_hHoverFont = nullptr;
};
