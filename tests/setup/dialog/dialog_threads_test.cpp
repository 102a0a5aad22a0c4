// How the setup dialog's threads meet: the info view fed while the dialog is painted and
// its mouse is moved, the downloader released while the painter still runs, the render
// thread after a Try Again, and how often the page is refreshed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "download/downloader.h"
#include "download/released_downloaders.h"
#include "tests/setup/dialog/status_downloader.h"
#include "foundation/debug_switch.h"
#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "setup/toolkit/info_view.h"
#include "setup/dialog/page_painter.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/watchdog.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

// What a stand-in downloader saw of its callers; outlives the downloader.
struct Tracker {
  std::atomic<int> statusCalls{0};
  std::atomic<int> inStatus{0};
  std::atomic<bool> stopping{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> releasing{false};  // the destructor has begun
  std::atomic<bool> released{false};
  std::atomic<int> useAfterRelease{0};
};

// A download the test scripts: it runs until Finish, answers a status of three ranges, and
// its worker writes log lines while holding the lock its status is read under, as the
// engine does. Stop, GetStatus and the destructor may be slow.
class ScriptedDownloader : public NullDownloader {
 public:
  struct Options {
    int statusMs = 0;   // GetStatus takes this long
    int stopMs = 0;     // Stop takes this long
    int releaseMs = 0;  // the destructor takes this long
    bool logWorker = false;
  };
  ScriptedDownloader(Tracker* tracker, Options options) : tracker_(tracker), options_(options) {}
  ~ScriptedDownloader() override {
    tracker_->releasing = true;
    if (tracker_->inStatus > 0) ++tracker_->useAfterRelease;
    int running = 0;
    state_.compare_exchange_strong(running, kStateFailed);
    if (worker_.joinable()) worker_.join();
    if (options_.releaseMs) std::this_thread::sleep_for(std::chrono::milliseconds(options_.releaseMs));
    if (tracker_->inStatus > 0) ++tracker_->useAfterRelease;
    tracker_->released = true;
  }
  void Finish(int state) {
    int expected = 0;
    if (!state_.compare_exchange_strong(expected, state)) return;
    ProgressCallback callback;
    {
      std::lock_guard<std::mutex> lock(items_);
      callback = callback_;
    }
    if (callback) callback(state == kStateFinished ? 5 : 4, 0, 0);
  }

  int StartFromBuffer(const char*, int, std::string) override {
    if (options_.logWorker) {
      worker_ = std::thread([this] {
        for (int i = 0; state_ == 0; ++i) {
          {
            std::lock_guard<std::mutex> lock(items_);
            WriteLog("range %d written under the item lock\n", i);
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      });
    }
    return 0;
  }
  int Stop() override {
    tracker_->stopping = true;
    if (options_.stopMs) std::this_thread::sleep_for(std::chrono::milliseconds(options_.stopMs));
    tracker_->stopped = true;
    return 0;
  }
  bool IsRunning() override { return state_ == 0; }
  int SetCallback(ProgressCallback callback) override {
    std::lock_guard<std::mutex> lock(items_);
    callback_ = std::move(callback);
    return 0;
  }
  int GetStatus(DownloadStatus* status) override {
    ++tracker_->inStatus;
    if (tracker_->releasing) ++tracker_->useAfterRelease;
    const int call = ++tracker_->statusCalls;
    {
      std::lock_guard<std::mutex> lock(items_);
      status->total = 3000;
      status->written = 1000;
      for (int id = 1; id <= 3; ++id) {
        DownloadItem& item = status->items[id];
        item.id = id;
        item.start = (id - 1) * 1000;
        item.current = item.start + 333;
        item.end = item.start + 999;
        item.speed = static_cast<uint32_t>(call);  // each refresh shows a new total
        item.status = 0;
        item.url = "http://127.0.0.1/range";
      }
    }
    // A status asked for while the downloader stops is answered after the stop, slowly.
    while (tracker_->stopping && !tracker_->stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (options_.statusMs) std::this_thread::sleep_for(std::chrono::milliseconds(options_.statusMs));
    if (tracker_->releasing) ++tracker_->useAfterRelease;
    --tracker_->inStatus;
    return 0;
  }
  int GetState() override { return state_; }

 private:
  Tracker* tracker_;
  Options options_;
  std::mutex items_;
  ProgressCallback callback_;
  std::atomic<int> state_{0};
  std::thread worker_;
};

// The real pages, with a count of the unpack page's frames (a frame is shown when the
// buffer the page shows next is ready).
class CountingPainter : public IPagePainter {
 public:
  void ComposePage(SetupDlg& dialog, HDC dc, SetupPage page) override {
    ++compositions;
    if (page == SetupPage::Unpack && dialog.m_bBufferReady[dialog.m_nPaintIndex]) ++unpackFrames;
    if (real_) real_->ComposePage(dialog, dc, page);
  }
  explicit CountingPainter(bool real) : real_(real ? MakePagePainter() : nullptr) {}
  std::atomic<int> compositions{0};
  std::atomic<int> unpackFrames{0};

 private:
  std::unique_ptr<IPagePainter> real_;
};

// Holds the install phase on the unpack page until the test lets it go on.
class HeldSetupDlg : public CompatibleSetupDlg {
 public:
  void OnInstallTarget(const std::wstring&, const std::wstring&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    wake_.wait_for(lock, std::chrono::seconds(120), [this] { return released_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }
  bool Held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool held_ = false;
  bool released_ = false;
};

class DialogThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    ResetRenderThreadForTesting();
    SetSystemDefaultLangIDOverride(0x0409);
    SetSetupDlgTuning(FastTuning(1, 1));
    SetDownloadPhaseTimingForTesting(5, 0, 0);
    SetMessageBoxAnswer([](HWND, const std::wstring&, const std::wstring&, UINT) { return IDOK; });
    SetSkinBoxAnswer([](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
      return kBoxFirstButton;
    });
  }
  void TearDown() override {
    if (dialog_) {
      if (auto* held = dynamic_cast<HeldSetupDlg*>(dialog_.get())) held->Release();
      dialog_->JoinInstallThreads();
      dialog_->StopWorkerThreads();
    }
    CloseInfoView();
    ILog::GetInstance()->SetCallback(nullptr);
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    WaitForReleasedDownloaders();  // none may outlive the test
    SetDownloaderFactoryForTesting(nullptr);
    SetDownloadPhaseTimingForTesting(1000, 2000, 1000);
    SetMessageBoxAnswer(nullptr);
    SetSkinBoxAnswer(nullptr);
    ClearResourceOverrides();
    SetSetupDlgTuning(SetupDlgTuning());
    SetSystemDefaultLangIDOverride(0);
    ResetDialogGlobals();
  }

  void Open(std::unique_ptr<SetupDlg> dialog, std::unique_ptr<IPagePainter> painter = nullptr) {
    dialog_ = std::move(dialog);
    if (painter) dialog_->SetPagePainter(std::move(painter));
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
    SetWindowTextW(dialog_->m_hEditPath, FromNativePath(home_ / "target").c_str());
  }
  // Each downloader the install thread asks for, made in makeMs; the last one stays reachable.
  void ScriptDownloads(Tracker* tracker, ScriptedDownloader::Options options, int makeMs = 0) {
    SetDownloaderFactoryForTesting([this, tracker, options, makeMs]() -> IDownloader* {
      if (makeMs) std::this_thread::sleep_for(std::chrono::milliseconds(makeMs));
      auto* downloader = new ScriptedDownloader(tracker, options);
      last_ = downloader;
      return downloader;
    });
  }
  bool WaitState(int state, int ms) {
    return Pump([&] { return dialog_->m_eInstall == state; }, ms);
  }

  TempHome home_;
  LoopbackStats stats_;
  std::unique_ptr<SetupDlg> dialog_;
  HWND hwnd_ = nullptr;
  std::atomic<ScriptedDownloader*> last_{nullptr};
};

}  // namespace

// The info view is fed by the painter and the log while the dialog's own thread moves the
// mouse and repaints: nothing may wait for the info view's thread while holding a lock that
// thread needs.
TEST_F(DialogThreadsTest, InfoViewDuringADownloadNeverBlocksTheDialog) {
  Watchdog watchdog(180, "the dialog and its info view deadlocked");
  ASSERT_TRUE(MakeDirectory(home_ / "Documents"));
  ASSERT_TRUE(WriteFileBytes(ToNativePath(GetDebugConfigPath()), "[root]\nshow_info_view=1\n"));
  ASSERT_EQ(OpenInfoView(), 1);
  InfoViewDlg* view = GetInfoView();
  ASSERT_NE(view, nullptr);
  ILog::GetInstance()->SetCallback(AppendInfoViewLog);

  Tracker tracker;
  ScriptedDownloader::Options options;
  options.logWorker = true;
  ScriptDownloads(&tracker, options);
  Open(std::make_unique<CompatibleSetupDlg>());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return last_.load() != nullptr; }, 60000));

  // Another worker logs too.
  std::atomic<bool> stop{false};
  std::thread logger([&] {
    for (int i = 0; !stop; ++i) {
      WriteLog("worker line %d\n", i);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::set<std::wstring> totals;  // one per refresh of the range list
  int moves = 0, repaints = 0;
  while (totals.size() < 3 || moves < 3000 || repaints < 100) {
    InjectMouse(hwnd_, WM_MOUSEMOVE, 100 + moves % 300, 200, 0);
    ++moves;
    if (moves % 20 == 0) {
      InvalidateRect(hwnd_, nullptr, 0);
      dialog_->OnPaint();
      ++repaints;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const int rows = static_cast<int>(SendMessageW(view->m_hList, LVM_GETITEMCOUNT, 0, 0));
    if (rows == 4) {
      wchar_t text[64] = {};
      LVITEMW item;
      item.iSubItem = 1;
      item.pszText = text;
      item.cchTextMax = 64;
      SendMessageW(view->m_hList, LVM_GETITEMTEXTW, 3, reinterpret_cast<LPARAM>(&item));
      totals.insert(text);
    }
  }
  stop = true;
  JoinThread(logger);
  last_.load()->Finish(kStateFailed);
  EXPECT_TRUE(WaitState(3, 60000));
  EXPECT_GT(SendMessageW(view->m_hLog, LB_GETCOUNT, 0, 0), 0);
  EXPECT_TRUE(Pump([&] { return tracker.released.load(); }, 60000));
}

// The painter asks the downloader for its status while the install thread stops and
// releases it: once its release has begun the painter must not touch it.
TEST_F(DialogThreadsTest, DownloaderIsNeverUsedOnceItsReleaseBegins) {
  Watchdog watchdog(240, "a download phase did not end");
  ScriptedDownloader::Options slow;
  slow.statusMs = 20;
  slow.stopMs = 100;
  slow.releaseMs = 100;
  {
    SCOPED_TRACE("the download ends");
    Tracker tracker;
    ScriptDownloads(&tracker, slow);
    Open(std::make_unique<CompatibleSetupDlg>());
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return tracker.statusCalls > 5; }, 60000));
    last_.load()->Finish(kStateFailed);
    ASSERT_TRUE(WaitState(3, 60000));
    ASSERT_TRUE(Pump([&] { return tracker.released.load(); }, 60000));
    EXPECT_EQ(tracker.useAfterRelease, 0);
    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
  }
  {
    SCOPED_TRACE("Try Again releases the downloader kept after an empty manifest");
    Tracker kept, next;
    last_ = nullptr;
    ScriptDownloads(&kept, slow);
    OverrideResource("xml", 501, "");
    OverrideResource("xml", 502, "");
    Open(std::make_unique<CompatibleSetupDlg>());
    dialog_->OnBtnInstall();
    ASSERT_TRUE(WaitState(3, 60000));
    dialog_->JoinInstallThreads();
    EXPECT_FALSE(kept.releasing);  // kept until the next try
    // Try Again puts the download page back before its install thread starts: the painter
    // asks the kept downloader again while the new try releases it.
    ScriptDownloads(&next, slow);
    const int seen = kept.statusCalls;
    dialog_->m_eInstall = 1;
    ASSERT_TRUE(Pump([&] { return kept.statusCalls > seen + 2; }, 60000));
    std::thread retry([&] { dialog_->DoInstall(); });
    ASSERT_TRUE(Pump([&] { return kept.released.load(); }, 60000));
    JoinThread(retry);
    EXPECT_EQ(dialog_->m_eInstall, 3);
    EXPECT_EQ(kept.useAfterRelease, 0);
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    last_ = nullptr;  // kept after the second empty manifest: the dialog deleted it
  }
}

// An early failure of the first try, whether the render thread has ended at it or still
// waits with both buffers filled: the unpack page of a later successful try gets its frames.
TEST_F(DialogThreadsTest, RetryAfterAnEarlyFailureStillAnimatesTheUnpackPage) {
  Watchdog watchdog(240, "the retry did not reach the unpack page");
  for (const int makeMs : {0, 1000}) {  // how long the first try takes to get its downloader
    SCOPED_TRACE(makeMs);
    Tracker first, second;
    ScriptDownloads(&first, {}, makeMs);
    OverrideResource("xml", 501, "");
    OverrideResource("xml", 502, "");
    auto painter = std::make_unique<CountingPainter>(true);
    CountingPainter* counter = painter.get();
    Open(std::make_unique<HeldSetupDlg>(), std::move(painter));
    auto* held = static_cast<HeldSetupDlg*>(dialog_.get());
    dialog_->OnBtnInstall();
    ASSERT_TRUE(WaitState(3, 60000));
    dialog_->JoinInstallThreads();

    // Try Again: the package arrives at once and the install phase waits on the unpack page.
    ClearResourceOverrides();
    last_ = nullptr;
    ScriptDownloads(&second, {});
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return last_.load() != nullptr && dialog_->m_bInstallStarted; }, 60000));
    const std::string target = dialog_->BuildDownloadTargetPath();
    ASSERT_FALSE(target.empty());
    ASSERT_TRUE(WriteFileBytes(ToNativePath(AnsiToWide(target)), "not a package"));
    last_.load()->Finish(kStateFinished);
    ASSERT_TRUE(Pump([&] { return held->Held(); }, 60000));
    const int before = counter->unpackFrames;
    EXPECT_TRUE(Pump([&] { return counter->unpackFrames >= before + 10; }, 60000))
        << "frames on the unpack page: " << counter->unpackFrames;
    held->Release();
    // The stand-in package does not unpack: the try ends on the failed page.
    EXPECT_TRUE(WaitState(3, 60000));
    // The trackers outlive the downloaders, which are deleted on threads of their own.
    EXPECT_TRUE(Pump([&] { return first.released && second.released; }, 60000));

    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    last_ = nullptr;
    ResetDialogGlobals();
    ResetRenderThreadForTesting();
  }
}

// A statistics host that never answers the "online" event: each try fails, and while the
// gate is shut a try lasts until the test opens it.
class UnansweredOnline : public ISetupStats {
 public:
  explicit UnansweredOnline(bool gateOpen) : open_(gateOpen) {}
  bool SendOnline() override {
    ++tries;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return open_; });
    ++failed;
    return false;
  }
  bool SendInstallResult(ReportCloseInfo) override { return true; }
  int GetTokenFromCookies(const std::string&) override { return 0; }
  std::string GetCachedWebToken() override { return ""; }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    wake_.notify_all();
  }
  std::atomic<int> tries{0}, failed{0};

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool open_;
};

// Once the dialog closes, the "online" report makes no further try and leaves its wait:
// the program's exit, which joins the thread, waits at most for the try in flight.
TEST_F(DialogThreadsTest, ClosingEndsTheOnlineReportAfterTheTryInFlight) {
  Watchdog watchdog(240, "the exit waited for the online report's tries");
  struct Case {
    const char* name;
    bool inTry;  // the close comes during a try, else during the wait after one
  } cases[] = {{"during a try", true}, {"during the wait", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupDlgTuning tuning = FastTuning(1, 1);
    tuning.reportPauseMs = c.inTry ? 1 : 10 * 60 * 1000;
    SetSetupDlgTuning(tuning);
    auto online = std::make_shared<UnansweredOnline>(!c.inTry);
    auto dialog = std::make_unique<CompatibleSetupDlg>();
    dialog->SetStats(online);
    Open(std::move(dialog));
    ASSERT_TRUE(Pump([&] { return c.inTry ? online->tries == 1 : online->failed == 1; }, 60000));
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(dialog_->m_bClosing);
    online->Open();
    dialog_->StopWorkerThreads();  // as the program's exit does
    EXPECT_EQ(online->tries, 1);
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
  }
}

// The page is refreshed about every 10 ms while the install works and every 200 ms on the
// other pages; counted loosely, as a loaded machine only slows the refresh down.
TEST_F(DialogThreadsTest, PaintRefreshIsFastWhileWorkingAndSlowOtherwise) {
  SetSetupDlgTuning(SetupDlgTuning());
  auto painter = std::make_unique<CountingPainter>(false);
  CountingPainter* counter = painter.get();
  Open(std::make_unique<CompatibleSetupDlg>(), std::move(painter));
  // Rates in compositions per second over at least a second, without serving WM_PAINT.
  auto rate = [&](int state) {
    dialog_->m_eInstall = state;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const int from = counter->compositions;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int count = counter->compositions - from;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return count / seconds;
  };
  const double idle = rate(0);
  const double working = rate(1);
  const double idleAgain = rate(2);
  EXPECT_LE(idle, 5.0 * 1.5 + 1);  // never faster than a refresh each 200 ms
  EXPECT_LE(idleAgain, 5.0 * 1.5 + 1);
  EXPECT_LE(working, 100.0 * 1.5 + 1);  // nor than one each 10 ms
  EXPECT_GT(working, 3 * std::max(idle, idleAgain)) << "working " << working << ", idle " << idle;
  dialog_->m_eInstall = 0;
}
