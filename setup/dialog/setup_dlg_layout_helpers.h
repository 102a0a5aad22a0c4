// Small helpers the setup dialog's page layouts share.
#pragma once

#include "setup/toolkit/common_ctrl.h"

namespace dlg_layout {

inline void SetAllColours(CommonCtrl* ctrl, platform::COLORREF colour) {
  ctrl->SetStateColours(colour, colour, colour, colour);
}

// Controls a layout does not create stay null.
inline void Show(CommonCtrl* ctrl, bool visible) {
  if (ctrl) ctrl->SetVisible(visible);
}

}  // namespace dlg_layout
