// The skinned uninstall confirmation: the product's name on the caption band, a question,
// a check box for removing the configuration too, and confirm and cancel buttons.
// ShowUninstallMessageBox runs it.
#pragma once

#include <atomic>

#include "platform/gui/window.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/skin_box_dlg.h"
#include "setup/toolkit/static_ctrl.h"

class UninstallMessageBox : public SkinBoxDlg {
 public:
  static constexpr int kDesignWidth = 500;
  static constexpr int kDesignHeight = 206;
  // The result of a confirming and of a cancelling command; it stays 1628 while no
  // command closed the box.
  static constexpr int kConfirmed = 1;
  static constexpr int kCancelled = 0;

  UninstallMessageBox();
  ~UninstallMessageBox() override;

  int OnInitDialog(platform::HWND hwnd) override;
  int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;

  // The box being shown (null when none).
  static std::atomic<UninstallMessageBox*> s_pBox;

  int32_t m_nResult = kMsgBoxClosed;
  ButtonCtrlEx* m_pBtnSecond = nullptr;
  ButtonCtrlEx* m_pBtnFirst = nullptr;
  StaticCtrl* m_pStaticQuestion = nullptr;
  CheckButtonCtrlEx* m_pChkRemoveConfig = nullptr;
  ButtonCtrlEx* m_pBtnClose = nullptr;
  StaticCtrl* m_pStaticCaption = nullptr;
  // m_vecButtons: close, first, second, check box. m_vecDrawn: caption, question, check
  // box, close, first, second.
  int32_t m_nBandHeight = kBandHeight;

 protected:
  void PaintBackground(platform::HDC hdc, const platform::RECT& client, int height) override;
};

// True when the uninstall was confirmed with the confirm button; dismissing the box
// (its close button, Escape, Enter, a close message) does not confirm. removeConfig
// receives whether the check box was ticked.
bool ShowUninstallMessageBox(platform::HWND parent, bool& removeConfig);
