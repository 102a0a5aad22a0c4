// Small helpers the setup dialog's page layouts share.
#pragma once

#include "setup/bm_data.h"
#include "setup/common_ctrl.h"

namespace dlg_layout {

// Normal, hover and pressed bitmaps from the resources, drawn as the control's face.
inline void SetBitmaps(CommonCtrl* ctrl, int normal, int hover, int pressed) {
  ctrl->SetStateBitmaps(LoadBitmapResource(normal), LoadBitmapResource(hover), LoadBitmapResource(pressed), nullptr);
  ctrl->SetDrawBitmap(1);
}

inline void SetAllColours(CommonCtrl* ctrl, platform::COLORREF colour) {
  ctrl->SetStateColours(colour, colour, colour, colour);
}

// Controls a layout does not create stay null.
inline void Show(CommonCtrl* ctrl, bool visible) {
  if (ctrl) ctrl->SetVisible(visible);
}

}  // namespace dlg_layout
