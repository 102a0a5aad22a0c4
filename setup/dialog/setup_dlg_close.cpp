// Closing the setup dialog: the confirmation, the close reasons and the close statistics.
#include "foundation/log.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/skin_message_box.h"
#include "setup/texts/ui_text.h"

using namespace platform;

int SetupDlg::OnClose() {
  // A second close while one is running (a close message sent from inside the wait) must
  // not start a second statistics thread or end the dialog twice.
  if (m_bCloseRunning.exchange(true)) return 0;
  struct Reset {
    std::atomic<bool>& flag;
    bool keep = false;
    ~Reset() {
      if (!keep) flag = false;
    }
  } reset{m_bCloseRunning};

  const int state = m_eInstall;
  if (m_bStandardLayout && !SetupParams::IsSilent() && state != 2 && state != 3) {
    const int answer = ShowSetupMessageBox2(m_hWnd, GetCfgProductNameW(), GetUiText(87), GetUiText(19), GetUiText(20));
    if (answer != kBoxClosed && answer != kBoxFirstButton) {
      SetCloseWay("");
      return 0;
    }
  }
  reset.keep = true;

  ShowWindow(m_hWnd, SW_HIDE);
  m_bClosing = true;
  m_bStatsSent = false;
  std::thread statistics(CloseStatsThreadProc, this);
  const int waitMs = GetSetupDlgTuning().closeWaitMs;
  while (!m_bStatsSent) platform::Sleep(static_cast<DWORD>(waitMs));
  JoinThread(statistics);
  EndDialog(m_hWnd, 0);
  return 0;
}

ReportCloseInfo SetupDlg::BuildCloseInfo() {
  ReportCloseInfo info;
  info.downloadDone = g_bDownloadEnded;
  info.autoInstall = g_bAutoInstall;
  if (g_bAutoRunApp) g_bUserRunApp = false;
  info.runApp = g_bUserRunApp;
  info.changeInstallPath = g_bInstallPathChanged;
  info.addPlan = g_bAddPlan;
  info.createDesktop = g_bCreateDesktop;
  info.autoRunApp = g_bAutoRunApp;
  info.shellexeReturn = g_nShellExecuteReturn;
  const std::string way = GetCloseWay();
  info.closeWay = way.empty() ? "other" : way;
  return info;
}

int SetupDlg::SendCloseStatistics() {
  const SetupDlgTuning tuning = GetSetupDlgTuning();
  m_bStatsSent = false;
  for (int i = 0; i < tuning.postCheckPolls && !m_bPostCheckDone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(tuning.postCheckPollMs));
  }
  if (m_pStats) {
    const ReportCloseInfo info = BuildCloseInfo();
    for (int i = 0; i < tuning.reportTries; ++i) {
      if (m_pStats->SendInstallResult(info)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(tuning.reportPauseMs));
    }
  }
  m_bStatsSent = true;
  return 0;
}

int SetupDlg::OnBtnClose() {
  // The uninstall layout's success page (feedback page) is never built by the installer.
  SetCloseWay("botton");
  return static_cast<int>(SendMessageW(m_hWnd, WM_CLOSE, 0, 0));
}

void SetupDlg::CloseWithReason(const std::string& reason) {
  SetCloseWay(reason);
  SendMessageW(m_hWnd, WM_CLOSE, 0, 0);
}

unsigned CloseStatsThreadProc(void* dialog) {
  if (!dialog) return 0;
  return static_cast<unsigned>(static_cast<SetupDlg*>(dialog)->SendCloseStatistics());
}

unsigned InstallThreadProc(void* dialog) {
  if (!dialog) return static_cast<unsigned>(-1);
  static_cast<SetupDlg*>(dialog)->DoInstall();
  return 0;
}

unsigned PostInstallCheckThreadProc(void* dialog) {
  if (!dialog) return 0;
  return static_cast<unsigned>(static_cast<SetupDlg*>(dialog)->PostInstallCheck());
}

namespace {

std::mutex g_boxMutex;
SkinBoxAnswer g_boxAnswer;

SkinBoxAnswer CurrentBoxAnswer() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  return g_boxAnswer;
}

}  // namespace

void SetSkinBoxAnswer(SkinBoxAnswer answer) {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_boxAnswer = std::move(answer);
}

int ShowSetupMessageBox(HWND owner, const std::wstring& caption, const std::wstring& text,
                        const std::wstring& buttonText) {
  if (SkinBoxAnswer answer = CurrentBoxAnswer()) return answer(owner, caption, text, buttonText, L"");
  return ShowMessageBox(owner, caption, text, buttonText);
}

int ShowSetupMessageBox2(HWND owner, const std::wstring& caption, const std::wstring& text,
                         const std::wstring& firstText, const std::wstring& secondText) {
  if (SkinBoxAnswer answer = CurrentBoxAnswer()) return answer(owner, caption, text, firstText, secondText);
  return ShowMessageBox2(owner, caption, text, firstText, secondText);
}
