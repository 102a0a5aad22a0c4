// Closing the setup dialog: the confirmation, the close reasons and the close statistics.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/log.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/skin_message_box.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point FromTicks(int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); }

// Sleeps ms, but not past the deadline.
void SleepUntilAtMost(int ms, Clock::time_point deadline) {
  const auto until = std::min(Clock::now() + std::chrono::milliseconds(ms), deadline);
  std::this_thread::sleep_until(until);
}

}  // namespace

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

  {
    // Taken before the box: a start the install thread has checked for begins before the box
    // opens, and none begins behind it. The install thread holds it only for such a start,
    // and this thread serves sent calls meanwhile.
    std::unique_lock<std::mutex> closeLock(m_closeMutex, std::defer_lock);
    for (;;) {
      if (!closeLock.try_lock()) {
        WriteLog("Waiting for the install's step to start.\n");
        WaitUntil([&] { return closeLock.try_lock(); }, -1);
      }
      if (!m_bFailureBoxUp) break;
      // The install's "Install Failed!" box is up: its answer comes first, so the question
      // never covers it.
      closeLock.unlock();
      WriteLog("Waiting for the install's box to be answered.\n");
      WaitUntil([&] { return !m_bFailureBoxUp; }, -1);
    }
    // A failed unpack has ended the install once its failure was met, before its page shows.
    const int state = m_eInstall;
    const bool ended = state == 2 || state == 3 || m_bInstallFailed;
    if (m_bStandardLayout && !SetupParams::IsSilent() && !ended) {
      const int answer = ShowSetupMessageBox2(m_hWnd, GetCfgProductNameW(), GetUiText(87), GetUiText(19), GetUiText(20));
      if (answer != kBoxClosed && answer != kBoxFirstButton) {
        SetCloseWay("");
        return 0;
      }
    }
    {
      // A failure the install records from now on comes after the user's Yes.
      std::lock_guard<std::mutex> outcome(m_outcomeMutex);
      m_bClosing = true;
    }
  }
  reset.keep = true;

  // One deadline for the whole close report, from the user's Yes: the report's transfers,
  // one under way included, end by then, and so does the wait here.
  const SetupDlgTuning tuning = GetSetupDlgTuning();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(tuning.closeDeadlineMs);
  m_closeDeadline = deadline.time_since_epoch().count();
  if (m_pStats) m_pStats->SetDeadline(deadline);
  ShowWindow(m_hWnd, SW_HIDE);
  m_bStatsSent = false;
  {
    // Joined at the exit with the other workers; by then it has ended, or ends within a
    // second, as its transfers stop at the deadline.
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    m_threads.emplace_back(CloseStatsThreadProc, this);
  }
  while (!m_bStatsSent && Clock::now() < deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    platform::Sleep(static_cast<DWORD>(std::clamp<int64_t>(left, 1, tuning.closeWaitMs)));
  }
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
  // The close's deadline; sent without a close, its tries stop as long from now (a transfer
  // under way is cut only by a close's deadline).
  const int64_t ticks = m_closeDeadline;
  const Clock::time_point deadline =
      ticks ? FromTicks(ticks) : Clock::now() + std::chrono::milliseconds(tuning.closeDeadlineMs);
  // The wait for the post-install check takes at most half of what is left, so the report
  // keeps time for its tries.
  const Clock::time_point checkDeadline = Clock::now() + (deadline - Clock::now()) / 2;
  for (int i = 0; i < tuning.postCheckPolls && !m_bPostCheckDone && Clock::now() < checkDeadline; ++i) {
    SleepUntilAtMost(tuning.postCheckPollMs, checkDeadline);
  }
  if (m_pStats) {
    const ReportCloseInfo info = BuildCloseInfo();
    bool delivered = false;
    for (int i = 0; i < tuning.reportTries && !delivered && Clock::now() < deadline; ++i) {
      delivered = m_pStats->SendInstallResult(info);
      if (!delivered) SleepUntilAtMost(tuning.reportPauseMs, deadline);
    }
    if (!delivered && Clock::now() >= deadline) WriteLog("Close report given up: its time is up.\n");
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
