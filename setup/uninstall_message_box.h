// The skinned uninstall confirmation: the product's name on the caption band, a question,
// a check box for removing the configuration too, and confirm and cancel buttons.
// ShowUninstallMessageBox runs it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/window.h"
#include "setup/button_ctrl_ex.h"
#include "setup/check_button_ctrl_ex.h"
#include "setup/common_dlg.h"
#include "setup/skin_message_box_common.h"
#include "setup/static_ctrl.h"

class UninstallMessageBox : public CommonDlg {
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
  platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
  int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnPaint() override;
  void OnCreate() override;
  // WM_CLOSE: stops the refresh thread (waiting at most a second) and answers 0.
  virtual platform::LRESULT OnClose();

  static platform::INT_PTR DlgProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam);
  // Stops the refresh thread and joins it; the box is never deleted before this.
  void StopRefresh();

  // The box being shown (null when none).
  static std::atomic<UninstallMessageBox*> s_pBox;

  int32_t m_nResult = kMsgBoxClosed;
  ButtonCtrlEx* m_pBtnSecond = nullptr;
  ButtonCtrlEx* m_pBtnFirst = nullptr;
  StaticCtrl* m_pStaticQuestion = nullptr;
  CheckButtonCtrlEx* m_pChkRemoveConfig = nullptr;
  ButtonCtrlEx* m_pBtnClose = nullptr;
  StaticCtrl* m_pStaticCaption = nullptr;
  // Close, first, second, check box.
  std::vector<ButtonCtrlEx*> m_vecButtons;
  // Caption, question, check box, close, first, second.
  std::vector<CommonCtrl*> m_vecDrawn;
  bool m_bLButtonDown = false;
  SkinBoxRefresher m_refresh;
  int32_t m_nBandHeight = 36;
  CtrlLock m_lock;

 private:
  platform::HFONT m_hBoldFont = nullptr;
  platform::HFONT m_hFont = nullptr;
  std::vector<platform::HBITMAP> m_vecBitmaps;
};

// True when the uninstall was confirmed with the confirm button; dismissing the box
// (its close button, Escape, Enter, a close message) does not confirm. removeConfig
// receives whether the check box was ticked.
bool ShowUninstallMessageBox(platform::HWND parent, bool& removeConfig);
