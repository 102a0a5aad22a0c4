// The skinned message box: a caption band, a picture, a wrapped message and one or two
// buttons, modal, made from dialog template 173. ShowMessageBox and ShowMessageBox2 run
// it and answer the button that closed it.
#pragma once

#include <atomic>
#include <string>

#include "platform/gui/window.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/skin_box_dlg.h"
#include "setup/toolkit/static_ctrl.h"

class SkinMessageBox : public SkinBoxDlg {
 public:
  static constexpr int kModeOneButton = 0;
  static constexpr int kModeTwoButtons = 1;
  static constexpr int kDesignWidth = 480;
  static constexpr int kDesignHeight = 225;

  SkinMessageBox(int mode, const std::wstring& caption, const std::wstring& message, const std::wstring& firstText,
                 const std::wstring& secondText);
  ~SkinMessageBox() override;

  int OnInitDialog(platform::HWND hwnd) override;
  int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
  // Tab goes through the answer buttons; Enter without one focused closes the box unanswered.
  std::vector<TabStop> GetTabStops() override;

  // The box being shown (one at a time per class; null when none).
  static std::atomic<SkinMessageBox*> s_pBox;

  int32_t m_nMode = kModeOneButton;
  int32_t m_nResult = kMsgBoxClosed;
  ButtonCtrlEx* m_pBtnClose = nullptr;
  ButtonCtrlEx* m_pBtnFirst = nullptr;
  ButtonCtrlEx* m_pBtnSecond = nullptr;
  StaticCtrl* m_pStaticCaption = nullptr;
  StaticCtrl* m_pStaticPicture = nullptr;
  StaticCtrl* m_pStaticMessage = nullptr;
  std::wstring m_strCaption;
  std::wstring m_strMessage;
  std::wstring m_strFirstText;
  std::wstring m_strSecondText;
  // m_vecButtons: close, first, second. m_vecDrawn: caption, picture, message, close,
  // first, second.

 protected:
  void PaintBackground(platform::HDC hdc, const platform::RECT& client, int height) override;

};

// A one-button box: 1629 when the button closed it, 1612 the close button, 1628 anything else.
int ShowMessageBox(platform::HWND parent, const std::wstring& caption, const std::wstring& message,
                   const std::wstring& buttonText);
// A two-button box: 1629 for the first button, 1630 for every other way it closed.
int ShowMessageBox2(platform::HWND parent, const std::wstring& caption, const std::wstring& message,
                    const std::wstring& firstText, const std::wstring& secondText);
