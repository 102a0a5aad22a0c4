// A check box with its box and its label placed by offsets inside the control's
// rectangle; the label is measured as it is drawn so the dialog can place what follows.
#pragma once

#include "setup/toolkit/check_button_ctrl.h"

class CheckButtonCtrlEx : public CheckButtonCtrl {
 public:
  CheckButtonCtrlEx(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  int Draw(platform::HDC hdc) override;
  // Offsets from the control's top-left corner.
  virtual void SetBoxRect(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual void SetTextOffsetRect(int32_t x, int32_t y, int32_t width, int32_t height);

 protected:
  int32_t m_nBoxX = 0;
  int32_t m_nBoxY = 0;
  int32_t m_nBoxWidth = 0;
  int32_t m_nBoxHeight = 0;
  int32_t m_nTextX = 0;
  int32_t m_nTextY = 0;
  int32_t m_nTextWidth = 0;
  int32_t m_nTextHeight = 0;
};
