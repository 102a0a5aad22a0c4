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

// The signal that asks the program to end, once one came (0 before), and the program's dialog
// once it is initialised: the signal's thread posts there.
std::atomic<int> g_endSignal{0};
// The X display went away: the program ends as on a signal, without one to end by.
std::atomic<bool> g_displayLost{false};
std::atomic<HWND> g_signalWindow{nullptr};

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
      // never covers it. An end signal answers it, as its close button does.
      closeLock.unlock();
      WriteLog("Waiting for the install's box to be answered.\n");
      HWND closedBox = nullptr;
      WaitUntil(
          [&] {
            if (EndRequested() && m_bFailureBoxUp) closedBox = CloseBoxOver(closedBox);
            return !m_bFailureBoxUp;
          },
          -1);
    }
    // A failed unpack has ended the install once its failure was met, before its page shows.
    const int state = m_eInstall;
    const bool ended = state == 2 || state == 3 || m_bInstallFailed;
    if (m_bStandardLayout && !SetupParams::IsSilent() && !ended && !EndRequested()) {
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
  HWND closedBox = nullptr;
  while (!m_bStatsSent && Clock::now() < deadline) {
    // A box the install thread shows over the hidden dialog would hold the exit, which waits
    // for that thread: after an end signal nobody is there to answer it.
    if (EndRequested()) closedBox = CloseBoxOver(closedBox);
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

bool SetupDlg::EndRequested() const {
  // The flag is set when the signal's message arrives; the process-wide signal counts from
  // the moment it came, for a wait that takes no posted message.
  return m_bEndRequested ||
         (m_hWnd && g_signalWindow.load() == m_hWnd && (g_endSignal.load() != 0 || g_displayLost.load()));
}

HWND SetupDlg::CloseBoxOver(HWND last) {
  const HWND box = GetWindow(m_hWnd, GW_ENABLEDPOPUP);
  if (!box || box == m_hWnd) return nullptr;
  // A box takes a close as its close button; once is enough for each.
  if (box != last) PostMessageW(box, WM_CLOSE, 0, 0);
  return box;
}

void SetupDlg::OnEndSignal(int signal) {
  if (!m_bEndRequested.exchange(true)) {
    if (signal) {
      WriteLog("Signal %d: the program ends as on a close, without asking.\n", signal);
    } else {
      WriteLog("The X display went away: the program ends as on a close, without asking.\n");
    }
  }
  if (const HWND box = CloseBoxOver(nullptr)) {
    // A box of this thread runs the loop this message came through: the close follows once
    // the box is gone and its loop has returned.
    if (GetWindowThread(box) == std::this_thread::get_id()) {
      PostMessageW(m_hWnd, kMsgEndSignal, static_cast<WPARAM>(signal), 0);
      return;
    }
  }
  // A close under way goes on without asking, or has been confirmed already.
  if (m_bCloseRunning) return;
  OnClose();
}

void CloseSetupOnSignal(int signal) {
  // The first signal is the one the program ends by; a later one only asks again.
  int none = 0;
  g_endSignal.compare_exchange_strong(none, signal);
  if (const HWND window = g_signalWindow.load()) PostMessageW(window, kMsgEndSignal, static_cast<WPARAM>(signal), 0);
}

void CloseSetupOnDisplayLoss() {
  g_displayLost = true;
  if (const HWND window = g_signalWindow.load()) PostMessageW(window, kMsgEndSignal, 0, 0);
}

int SetupEndSignal() { return g_endSignal.load(); }

bool SetupDisplayLost() { return g_displayLost.load(); }

void ClearSetupEndSignal() {
  g_endSignal = 0;
  g_displayLost = false;
}

void SetupDlg::TakeEndSignals() {
  if (GetSetupDialog() != this) return;
  g_signalWindow = m_hWnd;
  // A signal that came before is served now; one that comes from here on is posted by its
  // thread (both may be, and the second asks nothing new).
  if (const int signal = g_endSignal.load()) {
    PostMessageW(m_hWnd, kMsgEndSignal, static_cast<WPARAM>(signal), 0);
  } else if (g_displayLost.load()) {
    PostMessageW(m_hWnd, kMsgEndSignal, 0, 0);
  }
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
