// Owner-drawn buttons: the message a dialog gets when one of its buttons must be drawn,
// and the draw record it carries.
#pragma once

#include <cstdint>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace platform {

constexpr UINT WM_DRAWITEM = 0x002B;
// Control types and item states of a draw record.
constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODA_DRAWENTIRE = 0x0001, ODA_SELECT = 0x0002, ODA_FOCUS = 0x0004;
constexpr UINT ODS_SELECTED = 0x0001, ODS_GRAYED = 0x0002, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010;

// lParam of WM_DRAWITEM.
struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem;
  uintptr_t itemData = 0;
};

}  // namespace platform
