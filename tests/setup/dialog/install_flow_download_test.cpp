// The download phase's ends with a scripted downloader: no downloader at all, an end event
// sent before the start returns, and a downloader that stops without any end event.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "download/downloader.h"
#include "download/released_downloaders.h"
#include "tests/setup/dialog/status_downloader.h"
#include "foundation/registry_values.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/resources.h"
#include "platform/gui/window.h"
#include "setup/dialog/countdown.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

// Ends at once in the given state; sends the given event (0: none) from inside the start.
class ScriptedDownloader : public NullDownloader {
 public:
  ScriptedDownloader(int endState, int endEvent) : state_(endState), event_(endEvent) {}
  int StartFromBuffer(const char*, int, std::string) override {
    ++g_starts;
    if (event_ && callback_) callback_(event_, 0, 0);
    return 0;
  }
  int Stop() override { return 0; }
  bool IsRunning() override { return false; }
  int SetCallback(ProgressCallback callback) override {
    callback_ = std::move(callback);
    return 0;
  }
  int GetStatus(DownloadStatus*) override { return 0; }
  int GetState() override { return state_; }
  static std::atomic<int> g_starts;

 private:
  int state_;
  int event_;
  ProgressCallback callback_;
};
std::atomic<int> ScriptedDownloader::g_starts{0};

class InstallFlowDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    ResetDialogGlobals();
    SetupDlgTuning tuning;
    tuning.countdownTickMs = 1000 * 60;
    tuning.paintIdleMs = tuning.paintWorkingMs = 20;
    SetSetupDlgTuning(tuning);
    SetDownloadPhaseTimingForTesting(10, 0, 0);
    SetMessageBoxAnswer([this](HWND, const std::wstring& text, const std::wstring&, UINT) {
      boxes_.push_back(text);
      return IDOK;
    });
    ScriptedDownloader::g_starts = 0;
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    WaitForReleasedDownloaders();  // none may outlive the test
    SetDownloaderFactoryForTesting(nullptr);
    SetDownloadPhaseTimingForTesting(1000, 2000, 1000);
    SetMessageBoxAnswer(nullptr);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetSetupFlagsForTesting();
  }
  // Runs the install thread's body on this thread; the state it leaves.
  int RunDownloadPhase() {
    dialog_->m_eInstall = 1;
    dialog_->DoInstall();
    return dialog_->m_eInstall;
  }

  TempHome home_;
  LoopbackStats stats_;  // the dialog's own statistics channel sends here
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  HWND hwnd_ = nullptr;
  std::vector<std::wstring> boxes_;
};

}  // namespace

TEST_F(InstallFlowDownloadTest, EndsOfTheDownloadPhase) {
  struct Case {
    const char* name;
    bool make;       // the factory makes a downloader
    int state;       // where it stops
    int event;       // the end event it sends from inside the start, 0 for none
    int starts;      // starts expected
    bool outOfDate;  // the out-of-date box
  } cases[] = {
      {"no downloader: failed page, nothing installed", false, 0, 0, 0, false},
      {"early failure event is not lost", true, 4, 4, 1, false},
      {"stopped in state 4 without an event", true, 4, 0, 1, false},
      {"stopped in state 3: out of date", true, 3, 0, 1, true},
      {"finished without a file: failed page", true, 5, 5, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSetupFlagsForTesting();
    boxes_.clear();
    ScriptedDownloader::g_starts = 0;
    SetDownloaderFactoryForTesting([c]() -> IDownloader* {
      return c.make ? new ScriptedDownloader(c.state, c.event) : nullptr;
    });
    // A bounded wait: the phase must come back on its own.
    std::atomic<bool> done{false};
    int result = -1;
    std::thread phase([&] {
      result = RunDownloadPhase();
      done = true;
    });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done.load()) << "the download phase did not end";
    phase.join();
    EXPECT_EQ(result, 3);
    EXPECT_EQ(ScriptedDownloader::g_starts.load(), c.starts);
    EXPECT_EQ(boxes_.size(), c.outOfDate ? 1u : 0u);
    EXPECT_TRUE(dialog_->m_strPackagePath.empty());
    EXPECT_EQ(dialog_->m_pDownloader, nullptr);
    int flag = -1;
    GetUninstallDword(dialog_->AppendArchSuffix(dialog_->GetSetupName()).c_str(), "NoModify", &flag);
    EXPECT_EQ(flag, -1);  // no Uninstall entry was written
  }
}

// A manifest copy left beside the target by an earlier try is removed once a try has run.
TEST_F(InstallFlowDownloadTest, StaleManifestCopyIsRemovedAfterAFailedTry) {
  const std::string target = dialog_->BuildDownloadTargetPath();
  ASSERT_FALSE(target.empty());
  const std::string copy = ToNativePath(AnsiToWide(target + ".cfg"));
  ASSERT_TRUE(WriteFileBytes(copy, "<download/>"));
  SetDownloaderFactoryForTesting([]() -> IDownloader* { return new ScriptedDownloader(4, 4); });
  EXPECT_EQ(RunDownloadPhase(), 3);
  EXPECT_FALSE(PathExists(copy));
}
