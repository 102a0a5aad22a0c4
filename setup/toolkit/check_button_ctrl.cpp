/*
 * Adds the tick to the bitmap button. The tick flag chooses which four-entry bitmap table the
 * inherited Draw indexes by m_nState. Setting the tick only stores it and shows on the next Draw.
 */
#include "setup/toolkit/check_button_ctrl.h"

using namespace platform;

CheckButtonCtrl::CheckButtonCtrl(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : ButtonCtrlEx(parent, left, top, right, bottom) {}

void CheckButtonCtrl::SetChecked(bool checked) {
  auto guard = Guard();
  m_bChecked = checked;
}

bool CheckButtonCtrl::IsChecked() {
  auto guard = Guard();
  return m_bChecked;
}

void CheckButtonCtrl::SetCheckedBitmaps(HBITMAP normal, HBITMAP hover, HBITMAP pressed, HBITMAP disabled) {
  SetStateTable(m_hCheckedBitmap, normal, hover, pressed, disabled);
}

// Takes no lock itself; Draw calls it while holding the control lock.
HBITMAP CheckButtonCtrl::CurrentBitmap() const {
  // A state outside 0-3 yields null from either table.
  return StateBitmap(m_bChecked ? m_hCheckedBitmap : m_hStateBitmap, m_nState);
}
