// Message routing, the command table, the countdown, the options, links and the folder
// browser of the setup dialog.
#include <cwchar>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/machine_id.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/folder_browser.h"
#include "platform/shell.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/dialog/countdown.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/product/tracking_params.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

// Toggles a check box; whether it is checked afterwards.
bool Toggle(CheckButtonCtrl* box) {
  box->SetChecked(box->IsChecked() ? 0 : 1);
  return box->IsChecked() != 0;
}

}  // namespace

LRESULT SetupDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  const int x = static_cast<int>(lParam & 0xFFFF);
  const int y = static_cast<int>(lParam >> 16);
  switch (message) {
    case WM_CLOSE:
      // Always handled here: an unhandled close would come back as Cancel, which closes
      // again, so a refused confirmation would be asked for over and over.
      OnClose();
      return 1;
    case kMsgEndSignal:
      OnEndSignal(static_cast<int>(wParam));
      return 1;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER:
      ForwardTimer(static_cast<int>(wParam));
      break;
    case WM_MOUSEMOVE:
      ForwardMouse((wParam & MK_LBUTTON) || m_bMouseDown ? WM_LBUTTONDOWN : WM_LBUTTONUP, x, y);
      ForwardMouse(WM_MOUSEMOVE, x, y);
      break;
    case WM_LBUTTONDOWN: {
      OutputDebugStringW(L"SetupDlg::WM_LBUTTONDOWN\n");
      const int taken = ForwardMouse(WM_LBUTTONDOWN, x, y);
      if (taken) m_bMouseDown = true;
      return taken;
    }
    case WM_LBUTTONUP:
      OutputDebugStringW(L"SetupDlg::WM_LBUTTONUP\n");
      m_bMouseDown = false;
      return ForwardMouse(WM_LBUTTONUP, x, y);
    case WM_MOUSELEAVE:
      // Only a press the dialog still holds the pointer for stays down.
      m_bMouseDown = ForwardMouse(WM_MOUSELEAVE, x, y) > 0;
      break;
    default:
      break;
  }
  return CommonDlg::HandleMessage(message, wParam, lParam);
}

std::vector<TabStop> SetupDlg::GetTabStops() {
  std::vector<TabStop> stops;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  for (CommonCtrl* ctrl : m_vecCtrls) {
    // The caption's buttons are the window's, not the dialog's controls: no Tab stops there,
    // and a press on them leaves the focus where it was.
    if (ctrl == m_pBtnClose || ctrl == m_pBtnMin) continue;
    // The path field lies before its Browse button.
    if (ctrl == m_pBtnBrowse && m_hEditPath) stops.push_back(TabStop{nullptr, m_hEditPath});
    if (auto* button = dynamic_cast<ButtonCtrlEx*>(ctrl)) stops.push_back(TabStop{button, nullptr});
  }
  for (const SurveyOptionRow& row : m_vecSurveyRows) {
    for (CommonCtrl* ctrl : {static_cast<CommonCtrl*>(row.option), static_cast<CommonCtrl*>(row.button),
                             static_cast<CommonCtrl*>(row.link)}) {
      if (auto* button = dynamic_cast<ButtonCtrlEx*>(ctrl)) stops.push_back(TabStop{button, nullptr});
    }
    if (row.edit) stops.push_back(TabStop{nullptr, row.edit});
  }
  for (const PromotedProductRow& row : m_vecPromotedRows) {
    if (auto* button = dynamic_cast<ButtonCtrlEx*>(row.control)) stops.push_back(TabStop{button, nullptr});
  }
  return stops;
}

int SetupDlg::DefaultCommand() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_pBtnInstall && m_pBtnInstall->IsVisible() && m_pBtnInstall->IsEnabled() ? kCmdInstall : 0;
}

int SetupDlg::ForwardMouse(UINT message, int x, int y) {
  // Collect first: a click's command may change the lists.
  std::vector<ButtonCtrlEx*> buttons;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    for (CommonCtrl* ctrl : m_vecCtrls) {
      if (auto* button = dynamic_cast<ButtonCtrlEx*>(ctrl)) buttons.push_back(button);
    }
    for (const SurveyOptionRow& row : m_vecSurveyRows) {
      for (CommonCtrl* ctrl : {static_cast<CommonCtrl*>(row.option), static_cast<CommonCtrl*>(row.button),
                               static_cast<CommonCtrl*>(row.link)}) {
        if (auto* button = dynamic_cast<ButtonCtrlEx*>(ctrl)) buttons.push_back(button);
      }
    }
    for (const PromotedProductRow& row : m_vecPromotedRows) {
      if (auto* button = dynamic_cast<ButtonCtrlEx*>(row.control)) buttons.push_back(button);
    }
  }
  int sum = 0;
  for (ButtonCtrlEx* button : buttons) {
    if (message == WM_LBUTTONDOWN) {
      sum += button->OnLButtonDown(x, y);
    } else if (message == WM_LBUTTONUP) {
      sum += button->OnLButtonUp(x, y);
    } else if (message == WM_MOUSELEAVE) {
      sum += button->OnMouseLeave();
    } else {
      sum += button->OnMouseMove(x, y);
    }
  }
  return sum;
}

int SetupDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam);
  switch (id) {
    case IDOK:
      // Enter where no Install button is shown must not end or start anything.
      return 1;
    case IDCANCEL:
      // Escape closes the way the close message does, keeping the close reason.
      SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
      return 1;
    case kCmdLink:
      OnSurveyCommand(static_cast<int>(lParam));
      return 1;
    case kCmdPromoted:
      OnPromotedCommand(static_cast<int>(lParam));
      return 1;
    case kCmdClose:
    case kCmdCancelUninstall:
    case kCmdFinishUninstall:
      OnBtnClose();
      return 1;
    case kCmdMinimize:
      ShowWindow(m_hWnd, SW_MINIMIZE);
      return 1;
    case kCmdInstall:
      OnBtnInstall();
      return 1;
    case kCmdOptions:
      OnBtnOptions();
      return 1;
    case kCmdAgree:
      OnChkAgree();
      return 1;
    case kCmdLicense:
      OnLinkLicense();
      return 1;
    case kCmdBrowse:
      OnBtnBrower();
      return 1;
    case kCmdDesktopIcon:
      OnChkDesktopIcon();
      return 1;
    case kCmdJoinPlan:
      OnChkJoinPlan();
      return 1;
    case kCmdUserExperience:
      OnLinkUserExperience();
      return 1;
    case kCmdRunAfterInstall:
      OnChkRunAfterInstall();
      return 1;
    case kCmdKeepConfig:
      if (m_pChkKeepConfig) m_bKeepConfig = Toggle(m_pChkKeepConfig);
      return 1;
    case kCmdUninstall:
      OnBtnUninstall();
      return 1;
    default:
      return CommonDlg::OnCommand(wParam, lParam);
  }
}

void SetupDlg::ForwardTimer(int id) { OnTimer(static_cast<UINT_PTR>(id)); }

void SetupDlg::OnTimer(UINT_PTR id) {
  if (id == kCountdownTimer) {
    OnCountdown();
  } else if (id == kUninstallTimer) {
    OnUninstallCountdown();
  }
}

void SetupDlg::OnCountdown() {
  // The countdown holds while a close is being confirmed or carried out: an install it
  // started behind the confirmation would overtake the user's answer.
  if (m_bCloseRunning) return;
  const CountdownTick tick = NextCountdownTick();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pStaticCountdown) m_pStaticCountdown->SetText(tick.label);
  }
  if (!tick.startInstall) SaveReadyScreenshot();
  if (tick.startInstall) {
    KillTimer(m_hWnd, kCountdownTimer);
    g_bAutoInstall = true;
    OnBtnInstall();
  }
}

void SetupDlg::OnBtnOptions() {
  bool checked = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_pChkOptions) return;
    checked = Toggle(m_pChkOptions);
  }
  ShowOptions(checked);
}

void SetupDlg::OnChkAgree() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_pChkAgree) return;
  const bool checked = Toggle(m_pChkAgree);
  if (m_pBtnInstall) m_pBtnInstall->SetEnabled(checked ? 1 : 0);
}

void SetupDlg::OnChkDesktopIcon() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_pChkDesktopIcon) g_bCreateDesktop = Toggle(m_pChkDesktopIcon);
}

void SetupDlg::OnChkJoinPlan() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_pChkJoinPlan) g_bAddPlan = Toggle(m_pChkJoinPlan);
}

void SetupDlg::OnChkRunAfterInstall() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_pChkRunAfterInstall) Toggle(m_pChkRunAfterInstall);
}

std::string SetupDlg::AppendClientParams(const std::string& url) {
  return AppendClientParamsTo(url, GetMacAddressString(), m_pStats ? m_pStats->GetCachedWebToken() : "");
}

std::string SetupDlg::AppendTrackParams(const std::string& url, bool popup, int kind, const std::string& suffix) {
  TrackingValues values;
  values.brand = GetCfgBrand();
  values.productCode = GetCfgProductCode();
  values.package64 = IsPackage64();
  values.install = m_bStandardLayout != 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    values.version = m_setupInfo.VersionText();
  }
  return AppendTrackParamsTo(url, values, popup, kind, suffix);
}

std::string SetupDlg::AppendAppFromParam(const std::string& url) { return AppendAppFromParamTo(url, m_strAppFrom); }

std::string SetupDlg::BuildTrackedUrl(const std::string& pageUrl) {
  std::string version;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    version = m_setupInfo.VersionText();
  }
  std::string url = AppendClientParams(pageUrl + version);
  url = AppendTrackParams(url, false, 0, "");
  return AppendAppFromParam(url);
}

// The opener takes native (UTF-8) text; the URL is built in the ANSI code page.
void SetupDlg::OnLinkLicense() { OpenUrl(WideStringToUtf8(AnsiToWide(BuildTrackedUrl(GetCfgLicenseUrl())))); }

void SetupDlg::OnLinkUserExperience() {
  OpenUrl(WideStringToUtf8(AnsiToWide(BuildTrackedUrl(GetCfgUserExperienceUrl()))));
}

namespace {

int BrowseCallbackProc(HWND hwnd, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, 1, data);
  return 0;
}

}  // namespace

void SetupDlg::OnBtnBrower() {
  std::wstring current;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    current = m_strInstallPath;
  }
  WriteLog("OnBtnBrower() path = %s", WideStringToOem(current).c_str());
  wchar_t displayName[MAX_PATH] = {};
  wchar_t pathBuffer[MAX_PATH] = {};
  std::wcsncpy(pathBuffer, current.c_str(), MAX_PATH - 1);
  if (!PathExists(ToNativePath(JoinPath(current, L"")))) {
    MakeDirs(pathBuffer);
    MakeDirs(current.c_str());
  }
  const std::wstring title = GetUiText(17);
  BROWSEINFOW info;
  // Owned by the dialog: the browser is modal over it, so the dialog takes no input (and
  // cannot open a second browser) until it closes.
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = displayName;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallbackProc;
  info.lParam = reinterpret_cast<LPARAM>(pathBuffer);
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  if (!item) {
    WriteLog("OnBtnBrower()NULL == idl, error = %p", static_cast<void*>(nullptr));
    return;
  }
  wchar_t chosen[MAX_PATH] = {};
  const bool found = SHGetPathFromIDListW(item, chosen);
  CoTaskMemFree(item);
  std::wstring result = chosen;
  const std::wstring shortName = AnsiToWide(m_setupInfo.SubFolderName());
  if (found && result.find(shortName) == std::wstring::npos) result = JoinPath(result, shortName);
  // A folder whose path does not fit (or, with the product's folder added, no longer fits)
  // is refused: the install path stays the last good one.
  if (!found || !IsUsableInstallPath(result)) {
    WriteLog("OnBtnBrower() unusable path = %s", WideStringToOem(result).c_str());
    RefuseInstallPath();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_strInstallPath = result;
  }
  if (m_hEditPath) SetWindowTextW(m_hEditPath, result.c_str());
}
