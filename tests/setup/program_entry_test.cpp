#include "setup/program_entry.h"

#include <gtest/gtest.h>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/temp_home.h"

namespace {

class ProgramEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTickCountSource([] { return 5000u; }); }
  void TearDown() override {
    // The process log points into the sandbox: it must not outlive it.
    ILog::ReleaseInstance();
    platform::SetTickCountSource(nullptr);
  }
  std::string LogText() { return ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log"); }
  TempHome home_;
};

constexpr char kStart[] =
    "\n\n----------------------------------------\n00:00:00 : Init Log OK.\n"
    "00:00:00 : Setup Init. Version 1.0.6.0\n";

TEST_F(ProgramEntryTest, StartLinesWithoutTheDebugFile) {
  StartProcessLog();
  EXPECT_EQ(LogText(), std::string(kStart) + "00:00:00 : System Mode : x64\n");
}

TEST_F(ProgramEntryTest, TestModeLineAndThirtyTwoBitSystem) {
  MakeDirs(platform::FromNativePath(home_ / "Documents").c_str());
  WriteFileBytes(home_ / "Documents/TarvexDebugConfig.ini", "[root]\nsetup_test_mode=1\n");
  platform::OsVersionInfo x86;
  x86.is64Bit = false;
  platform::SetOsVersionInfo(x86);
  StartProcessLog();
  platform::ResetOsVersionInfo();
  EXPECT_EQ(LogText(), std::string(kStart) + "00:00:00 : System Mode : x86\n00:00:00 : Test Mode : true\n\n");
}

}  // namespace

#include <atomic>
#include <thread>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "tests/setup/dialog/loopback_stats.h"

namespace {

// The whole program on the in-memory backend: the dialog opens with its controls, and a
// confirmed close ends the modal loop and the program.
TEST(ProgramEntryRun, OpensTheDialogAndEndsOnAConfirmedClose) {
  TempHome home;
  LoopbackStats stats;
  ASSERT_TRUE(platform::SelectWindowBackend(platform::WindowBackend::Memory));
  SetupDlgTuning tuning;
  tuning.closeWaitMs = 1;
  tuning.reportPauseMs = 1;
  SetSetupDlgTuning(tuning);
  std::atomic<int> asked{0};
  SetSkinBoxAnswer([&](platform::HWND, const std::wstring&, const std::wstring&, const std::wstring&,
                       const std::wstring&) {
    ++asked;
    return kBoxFirstButton;
  });
  // The stock objects are made once per process, on first use.
  platform::GetStockObject(platform::WHITE_BRUSH);
  platform::GetStockObject(platform::DEFAULT_GUI_FONT);
  const int drawingObjects = platform::GetGdiObjectCount();
  std::atomic<int> result{-1};
  std::thread program([&] { result = RunSetupProgram(0, nullptr); });
  SetupDlg* dialog = nullptr;
  ASSERT_TRUE(platform::WaitUntil(
      [&] {
        dialog = GetSetupDialog();
        return dialog && dialog->m_bInitDone && platform::IsWindowVisible(dialog->m_hWnd);
      },
      10000));
  EXPECT_NE(dialog->m_pBtnInstall, nullptr);
  EXPECT_NE(dialog->m_pChkOptions, nullptr);
  // circle, countdown, two logos and the version label, then the interactive ones
  EXPECT_EQ(dialog->m_vecDrawCtrls.size(), 5u + dialog->m_vecCtrls.size());
  EXPECT_EQ(dialog->m_vecCtrls.size(), 11u);
  // Enter (the path field has the focus when the options are open) ends nothing.
  platform::InjectKey(dialog->m_hWnd, platform::VK_RETURN, L'\r');
  platform::Sleep(50);
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(platform::IsWindowVisible(dialog->m_hWnd));
  // Escape asks, and the confirmed close ends the program with no reason set.
  platform::InjectKey(dialog->m_hWnd, platform::VK_ESCAPE, 0);
  program.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(GetCloseWay(), "");
  EXPECT_EQ(GetSetupDialog(), nullptr);
  // The program deleted the dialog with everything it drew with.
  EXPECT_EQ(platform::GetGdiObjectCount(), drawingObjects);
  // Every statistics document names the user-interface language.
  size_t reports = 0;
  for (const auto& request : stats.endpoint().Requests()) {
    const RecordedPart* json = request.Part("json_data");
    if (request.Path() != "/api/client_json_post/" || !json) continue;
    ++reports;
    EXPECT_NE(json->data.find("\"language\":\"ENU\""), std::string::npos) << json->data;
  }
  EXPECT_GE(reports, 1u);
  SetSkinBoxAnswer(nullptr);
  SetSetupDlgTuning(SetupDlgTuning());
  ILog::ReleaseInstance();  // the program's log points into the sandbox
}

}  // namespace
