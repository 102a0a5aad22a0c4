// The paint dispatch and the worker threads of the setup dialog.
#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/log.h"
#include "reporting/stats_report.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/static_ctrl.h"

using namespace platform;

SetupPage SetupDlg::CurrentPage() const {
  switch (m_eInstall.load()) {
    case 0:
      return SetupPage::Ready;
    case 1:
      return m_bDownloadFinished ? SetupPage::Unpack : SetupPage::Download;
    case 2:
      return SetupPage::Finished;
    case 3:
      return SetupPage::DownloadFailed;
    default:
      return SetupPage::Alternate;
  }
}

void SetupDlg::OnPaint() {
  CommonDlg::OnPaint();
  if (m_eInstall == 1) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pStaticCountdown) m_pStaticCountdown->SetVisible(0);
  }
  PaintCurrentPage();
}

void SetupDlg::PaintCurrentPage() {
  if (!m_hWnd || !m_pPainter) return;
  // One painter at a time, whichever thread asks: the page is composed under the
  // dialog's lock and shown after the lock is released.
  std::lock_guard<std::mutex> painting(m_paintMutex);
  RECT client;
  GetClientRect(m_hWnd, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  HDC window = GetDC(m_hWnd);
  if (!window) return;
  if (!m_hComposeDC || width != m_nComposeWidth || height != m_nComposeHeight) {
    if (m_hComposeDC) {
      SelectObject(m_hComposeDC, m_hComposeOld);
      DeleteDC(m_hComposeDC);
      DeleteObject(m_hComposeBitmap);
    }
    m_hComposeDC = CreateCompatibleDC(window);
    m_hComposeBitmap = CreateCompatibleBitmap(window, width, height);
    m_hComposeOld = SelectObject(m_hComposeDC, m_hComposeBitmap);
    m_nComposeWidth = width;
    m_nComposeHeight = height;
  }
  bool fieldShown = false;
  RECT field{};
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_pPainter->ComposePage(*this, m_hComposeDC, CurrentPage());
    fieldShown = m_hEditPath && IsWindowVisible(m_hEditPath);
    field = m_rcEditPath;
  }
  if (fieldShown) {
    // The path field is a window of its own that paints itself into the dialog's pixels:
    // the page goes around it, in the four bands above, left of, right of and below it.
    BitBlt(window, 0, 0, width, field.top, m_hComposeDC, 0, 0, SRCCOPY);
    BitBlt(window, 0, field.top, field.left, field.bottom - field.top, m_hComposeDC, 0, field.top, SRCCOPY);
    BitBlt(window, field.right, field.top, width - field.right, field.bottom - field.top, m_hComposeDC, field.right,
           field.top, SRCCOPY);
    BitBlt(window, 0, field.bottom, width, height - field.bottom, m_hComposeDC, 0, field.bottom, SRCCOPY);
  } else {
    BitBlt(window, 0, 0, width, height, m_hComposeDC, 0, 0, SRCCOPY);
  }
  ReleaseDC(m_hWnd, window);
}

void SetupDlg::StartPaintRefreshThread() {
  std::lock_guard<std::mutex> lock(m_threadsMutex);
  m_threads.emplace_back(PaintRefreshThreadProc, this);
}

void SetupDlg::StartOnlineReportThread() {
  std::lock_guard<std::mutex> lock(m_threadsMutex);
  m_threads.emplace_back(OnlineReportThreadProc, this);
}

void SetupDlg::StopWorkerThreads() {
  m_bClosing = true;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_threadsMutex);
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) JoinThread(thread);
  }
}

bool SetupDlg::PauseUnlessClosing(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (m_bClosing) return false;
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
}

std::unique_lock<std::mutex> SetupDlg::LockAgainstClose() {
  std::unique_lock<std::mutex> lock(m_closeMutex, std::try_to_lock);
  if (!lock.owns_lock()) {
    WriteLog("Waiting for the close to be confirmed.\n");
    lock.lock();
  }
  return lock;
}

bool SetupDlg::CloseConfirmed() {
  std::unique_lock<std::mutex> lock = LockAgainstClose();
  return m_bClosing;
}

bool SetupDlg::StartUnlessClosed(const std::function<void()>& start) {
  std::unique_lock<std::mutex> lock = LockAgainstClose();
  if (m_bClosing) return false;
  start();
  return true;
}

unsigned PaintRefreshThreadProc(void* argument) {
  if (!argument) return 0;
  SetupDlg* dialog = static_cast<SetupDlg*>(argument);
  while (!dialog->m_bClosing) {
    dialog->RefreshPage();
    const SetupDlgTuning tuning = GetSetupDlgTuning();
    const int state = dialog->m_eInstall;
    const int ms = state == 1 ? tuning.paintWorkingMs : state == 4 ? tuning.paintSurveyMs : tuning.paintIdleMs;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  return 0;
}

void SetupDlg::SendOnlineReport() {
  if (!m_pStats) return;
  const SetupDlgTuning tuning = GetSetupDlgTuning();
  // The program's exit joins this thread: once the dialog closes, no further try is made
  // and the wait ends, so the exit waits at most for the try in flight, which the close's
  // deadline ends.
  for (int i = 0; i < tuning.reportTries && !m_bClosing; ++i) {
    if (m_pStats->SendOnline()) break;
    if (!PauseUnlessClosing(tuning.reportPauseMs)) break;
  }
}

unsigned OnlineReportThreadProc(void* argument) {
  if (!argument) return 0;
  static_cast<SetupDlg*>(argument)->SendOnlineReport();
  return 0;
}
