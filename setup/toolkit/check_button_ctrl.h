// A check box drawn as one bitmap per state, from a second table while it is checked.
// The dialog toggles the tick when the click reaches it.
#pragma once

#include "setup/toolkit/button_ctrl_ex.h"

class CheckButtonCtrl : public ButtonCtrlEx {
 public:
  CheckButtonCtrl(platform::HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom);

  virtual void SetChecked(bool checked);
  virtual bool IsChecked();
  virtual void SetCheckedBitmaps(platform::HBITMAP normal, platform::HBITMAP hover, platform::HBITMAP pressed,
                                 platform::HBITMAP disabled);

 protected:
  // The checked table's entry when checked, else the state table's.
  platform::HBITMAP CurrentBitmap() const override;

  platform::HBITMAP m_hCheckedBitmap[4] = {};
  bool m_bChecked = false;
};
