// The setup dialog on the in-memory backend: states, layout, options, countdown, browse and
// closing, with a recording statistics channel and answered message boxes.
#include "setup/dialog/setup_dlg.h"

#include <gtest/gtest.h>

#include "reporting/stats_report.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/folders.h"
#include "foundation/registry_values.h"
#include "platform/file.h"
#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/dialog/countdown.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/toolkit/text_extent.h"
#include "setup/texts/ui_text.h"
#include "tests/setup/dialog/recording_install_press.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/status_downloader.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/temp_home.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

class RecordingStats : public ISetupStats {
 public:
  bool SendOnline() override {
    ++online;
    return true;
  }
  bool SendInstallResult(ReportCloseInfo info) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(info);
    postCheckDoneAtSend.push_back(dialog ? dialog->m_bPostCheckDone.load() : true);
    return succeed;
  }
  int GetTokenFromCookies(const std::string&) override { return 0; }
  std::string GetCachedWebToken() override { return ""; }

  std::atomic<int> online{0};
  bool succeed = true;
  SetupDlg* dialog = nullptr;
  std::mutex mutex;
  std::vector<ReportCloseInfo> results;
  std::vector<bool> postCheckDoneAtSend;
};

class SetupDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    SetSetupDlgTuning(FastTuning(1, 5));  // tests tick the countdown by hand unless they shorten it
    SetUrlOpener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    if (dialog_) dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    SetSkinBoxAnswer(nullptr);
    SetFolderBrowserAnswer(nullptr);
    SetUrlOpener(nullptr);
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }

  void Open(uint16_t language = 0x0409, std::shared_ptr<RecordingStats> stats = nullptr) {
    SetSystemDefaultLangIDOverride(language);
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    stats_ = stats ? std::move(stats) : std::make_shared<RecordingStats>();
    stats_->dialog = dialog_.get();
    dialog_->SetStats(stats_);
    dialog_->SetInstallPress(std::make_unique<RecordingInstallPress>());
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
  }
  RecordingInstallPress& Press() { return *static_cast<RecordingInstallPress*>(dialog_->GetInstallPress()); }
  // Answers every skinned box with answer and counts the questions.
  void AnswerBoxes(int answer) {
    SetSkinBoxAnswer([this, answer](HWND, const std::wstring&, const std::wstring& text, const std::wstring&,
                                    const std::wstring&) {
      questions_.push_back(text);
      return answer;
    });
  }
  bool Closed() { return dialog_->m_bClosing && !IsWindowVisible(hwnd_); }

  TempHome home_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  std::shared_ptr<RecordingStats> stats_;
  HWND hwnd_ = nullptr;
  std::vector<std::wstring> questions_;
  std::vector<std::string> opened_;
};

TEST_F(SetupDlgTest, InitialisationFillsTheDialog) {
  Open();
  SetupDlg& d = *dialog_;
  EXPECT_EQ(d.m_eInstall, 0);
  EXPECT_EQ(d.GetSetupName(), "Lumenix");  // the compatible dialog answers the short name
  EXPECT_EQ(d.m_setupInfo.FullProductName(), "Tarvex Lumenix");
  EXPECT_EQ(d.m_strVersion, "2.4.1.8");
  EXPECT_EQ(d.m_setupInfo.VersionText(), "2.4.1.8");
  EXPECT_EQ(d.m_strAppFrom, "official");
  EXPECT_EQ(d.m_strInstallType, "new");
  EXPECT_EQ(GetWindowTextString(hwnd_), L"Tarvex Lumenix Installer");
  ASSERT_NE(d.m_pStaticVersion, nullptr);
  EXPECT_TRUE(d.m_pStaticVersion->IsVisible());
  EXPECT_EQ(d.m_pStaticVersion->GetText(), L"2.4.1.8 official (03/11/2026)");
  ASSERT_NE(d.m_pReport, nullptr);
  EXPECT_TRUE(Pump([&] { return stats_->online > 0; }, 2000));
  EXPECT_EQ(stats_->online, 1);  // delivered on the first try
  ASSERT_NE(d.m_hEditPath, nullptr);
  EXPECT_EQ(GetWindowTextString(d.m_hEditPath), d.m_strInstallPath);
}

TEST_F(SetupDlgTest, InstallButtonWidthByLanguage) {
  struct Case {
    uint16_t language;
    int left, right;
  };
  for (const Case& c : {Case{0x0409, 191, 431}, Case{0x0411, 151, 471}}) {
    SCOPED_TRACE(c.language);
    Open(c.language);
    const RECT r = dialog_->m_pBtnInstall->GetRect().GetRect();
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, 354);
    EXPECT_EQ(r.right, c.right);
    EXPECT_EQ(r.bottom, 394);
    // The small font follows the title font's face on a Japanese system only.
    LOGFONTW title, small;
    ASSERT_GT(GetObjectW(dialog_->m_hFontTitle, sizeof(title), &title), 0);
    ASSERT_GT(GetObjectW(dialog_->m_hFontSmall, sizeof(small), &small), 0);
    EXPECT_EQ(std::wstring(small.lfFaceName), c.language == 0x0411 ? std::wstring(title.lfFaceName) : L"ArialMT");
    EXPECT_EQ(title.lfHeight, -29);  // 22 pt at 96 DPI
    EXPECT_EQ(small.lfHeight, -14);
    TearDown();
    SetUp();
  }
}

TEST_F(SetupDlgTest, CfgFlagChoosesTheBoxes) {
  struct Case {
    std::optional<int> flag;
    bool desktop, join;
  };
  for (const Case& c : {Case{3, true, true}, Case{0, false, false}, Case{std::nullopt, true, true}, Case{2, false, true}}) {
    SCOPED_TRACE(c.flag.value_or(-1));
    TempHome home;
    // The key the dialog reads is the arch-suffixed short name.
    if (c.flag) {
      ASSERT_TRUE(SetUninstallDword("Lumenix", "cfg_flag", static_cast<uint32_t>(*c.flag)));
    }
    Open();
    EXPECT_EQ(dialog_->m_nCfgFlag, c.flag.value_or(-1));
    EXPECT_EQ(dialog_->m_pChkDesktopIcon->IsChecked(), c.desktop);
    EXPECT_EQ(dialog_->m_pChkJoinPlan->IsChecked(), c.join);
    EXPECT_TRUE(dialog_->m_pChkAgree->IsChecked());
    EXPECT_TRUE(dialog_->m_pChkRunAfterInstall->IsChecked());
    TearDown();
    SetUp();
  }
}

TEST_F(SetupDlgTest, UpdateCtrlStatusOverTheStates) {
  Open();
  SetupDlg& d = *dialog_;
  struct Case {
    int state;
    bool succeeded, restart;
    bool close, min, install, logo, finishLogo, circle;
    const wchar_t* text;
  };
  const Case cases[] = {
      {1, true, false, false, false, false, false, false, false, nullptr},
      {3, true, false, true, false, true, true, false, true, L"Try Again"},
      {0, true, false, true, true, true, true, false, true, L"Click to Install"},
      {2, true, false, true, true, true, false, true, false, L"Start Tarvex Lumenix"},
      {2, false, false, true, true, false, false, true, false, nullptr},
      {2, true, true, true, true, true, false, true, false, L"Restart Now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    d.m_bInstallSucceeded = c.succeeded ? 1 : 0;
    d.m_bRestartPending = c.restart;
    d.UpdateCtrlStatus(c.state);
    EXPECT_EQ(d.m_pBtnClose->IsVisible(), c.close);
    EXPECT_EQ(d.m_pBtnMin->IsVisible(), c.min);
    EXPECT_EQ(d.m_pBtnInstall->IsVisible(), c.install);
    EXPECT_EQ(d.m_pStaticLogo->IsVisible(), c.logo);
    EXPECT_EQ(d.m_pStaticLogoFinish->IsVisible(), c.finishLogo);
    EXPECT_EQ(d.m_pStaticCircle->IsVisible(), c.circle);
    if (c.text) {
      EXPECT_EQ(d.m_pBtnInstall->GetText(), std::wstring(c.text));
    }
    if (c.state == 1) {
      EXPECT_FALSE(d.m_pStaticCountdown->IsVisible());
    }
  }
}

TEST_F(SetupDlgTest, FinishedPageWidensTheInstallButtonOnceHoweverOftenShown) {
  Open();
  SetupDlg& d = *dialog_;
  const RECT narrow = d.m_pBtnInstall->GetRect().GetRect();
  for (int i = 0; i < 4; ++i) d.UpdateCtrlStatus(2);
  const RECT wide = d.m_pBtnInstall->GetRect().GetRect();
  EXPECT_EQ(wide.left, narrow.left - 100);
  EXPECT_EQ(wide.right, narrow.right + 100);
}

// The failed page's "Try Again" may need more than the language's Install width: the button
// grows, centred, to the text and its margins; the finished page after a retry widens it from
// the language's width again.
TEST_F(SetupDlgTest, FailedPageGrowsTheInstallButtonCentredToItsText) {
  Open(0x0407);  // German: "Erneut versuchen" needs more than the 180 px of "Jetzt installieren"
  SetupDlg& d = *dialog_;
  const RECT ready = d.m_pBtnInstall->GetRect().GetRect();
  ASSERT_EQ(ready.right - ready.left, 180);
  d.UpdateCtrlStatus(3);
  const RECT failed = d.m_pBtnInstall->GetRect().GetRect();
  const int text = MeasureText(d.m_pBtnInstall->GetFont(), GetUiText(14), DT_SINGLELINE, 0).cx;
  EXPECT_GT(text, 180);
  EXPECT_GE(failed.right - failed.left, text + 2 * 8);  // room between the edge and the text
  EXPECT_NEAR(failed.left + failed.right, ready.left + ready.right, 1);
  EXPECT_EQ(failed.top, ready.top);
  EXPECT_EQ(failed.bottom, ready.bottom);
  d.UpdateCtrlStatus(1);
  d.UpdateCtrlStatus(2);
  const RECT finished = d.m_pBtnInstall->GetRect().GetRect();
  EXPECT_EQ(finished.left, ready.left - 100);
  EXPECT_EQ(finished.right, ready.right + 100);
}

// The Install button is hidden while the install runs and comes back as the finished page's
// Start button: it shows the state the pointer gives it there, whatever the pointer did to it
// before it was hidden (clicked it, or held it down while the page changed).
TEST_F(SetupDlgTest, TheStartButtonForgetsWhatThePointerDidToTheInstallButton) {
  const uint32_t normal = ColorRefToPixel(0xBF5300), hover = ColorRefToPixel(0x9300DF);
  for (const bool clicked : {true, false}) {
    SCOPED_TRACE(clicked ? "clicked" : "held down while the page changed");
    Open();
    SetupDlg& d = *dialog_;
    const RECT install = d.m_pBtnInstall->GetRect().GetRect();
    const int x = (install.left + install.right) / 2, y = (install.top + install.bottom) / 2;
    InjectMouse(hwnd_, WM_MOUSEMOVE, x, y, 0);
    InjectMouse(hwnd_, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    if (clicked) InjectMouse(hwnd_, WM_LBUTTONUP, x, y, 0);
    Pump([] { return true; }, 100);
    ASSERT_EQ(Press().presses, clicked ? 1 : 0);
    // The install runs; the pointer leaves the button (and lets it go) meanwhile.
    d.m_eInstall = 1;
    d.UpdateCtrlStatus(1);
    if (!clicked) InjectMouse(hwnd_, WM_LBUTTONUP, 60, 200, 0);
    InjectMouse(hwnd_, WM_MOUSEMOVE, 60, 200, 0);
    Pump([] { return true; }, 100);
    d.m_bInstallSucceeded = 1;
    d.m_eInstall = 2;
    d.UpdateCtrlStatus(2);
    // The pointer elsewhere, then (when it was held) over the Start button.
    const RECT start = d.m_pBtnInstall->GetRect().GetRect();
    if (!clicked) {
      InjectMouse(hwnd_, WM_MOUSEMOVE, x, y, 0);
      Pump([] { return true; }, 100);
    }
    d.OnPaint();
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GetWindowPixels(hwnd_, &width, &height);
    int normalPixels = 0, hoverPixels = 0;
    for (int py = start.top; py < start.bottom && py < height; ++py) {
      for (int px = start.left; px < start.right && px < width; ++px) {
        const uint32_t pixel = pixels[static_cast<size_t>(py) * width + px] & 0xFFFFFF;
        normalPixels += pixel == normal;
        hoverPixels += pixel == hover;
      }
    }
    EXPECT_GT(clicked ? normalPixels : hoverPixels, 20);
    EXPECT_EQ(clicked ? hoverPixels : normalPixels, 0);
    // The pointer's moves over the Start button clicked nothing.
    EXPECT_EQ(Press().presses, clicked ? 1 : 0);
    d.StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
  }
}

TEST_F(SetupDlgTest, CountdownPressesInstallOnTheLastOfThirtyOneTicks) {
  Open();
  SetupDlg& d = *dialog_;
  for (int shown = 30; shown >= 0; --shown) {
    SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);
    EXPECT_EQ(d.m_pStaticCountdown->GetText(),
              L"Installation will start automatically in " + std::to_wstring(shown) + L" seconds.");
    EXPECT_EQ(Press().presses, shown == 0 ? 1 : 0);
  }
  EXPECT_TRUE(Press().autoInstallAtLastPress);
  EXPECT_TRUE(g_bAutoInstall);
}

TEST_F(SetupDlgTest, ReadyScreenshotShowsTheRunningCountdown) {
  // The demo's picture of the ready page is taken at the countdown's first tick, not at the
  // press, where the countdown reads 0 seconds.
  const std::string folder = home_.path() + "/shots";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  ::setenv("LUMENIX_SCREENSHOT_DIR", folder.c_str(), 1);
  Open();
  for (int i = 0; i < 3; ++i) SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);
  ::unsetenv("LUMENIX_SCREENSHOT_DIR");
  std::vector<std::string> shots;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) shots.push_back(entry.path().filename().string());
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_NE(shots[0].find("-ready.png"), std::string::npos);
  EXPECT_EQ(Press().presses, 0);
}

TEST_F(SetupDlgTest, RealTimerRunsTheCountdown) {
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.countdownTickMs = 2;
  SetSetupDlgTuning(tuning);
  Open();
  // Each tick waits for the dialog's lock, which the painter holds while it composes: on a
  // loaded machine the 31 ticks take far longer than their 62 ms.
  EXPECT_TRUE(Pump([&] { return Press().presses > 0; }, 60000));
  EXPECT_EQ(Press().presses, 1);
  // The timer is gone after the last tick.
  Pump([] { return false; }, 50);
  EXPECT_EQ(Press().presses, 1);
}

TEST_F(SetupDlgTest, OptionsStopTheCountdownForGood) {
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.countdownTickMs = 2;
  SetSetupDlgTuning(tuning);
  Open();
  SetupDlg& d = *dialog_;
  EXPECT_TRUE(Pump([] { return GetCountdownCounter() < 28; }, 60000));
  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  RECT r;
  GetWindowRect(hwnd_, &r);
  EXPECT_EQ(r.bottom - r.top, 405 + 175);
  EXPECT_FALSE(d.m_pStaticCountdown->IsVisible());
  EXPECT_TRUE(d.m_pChkAgree->IsVisible());
  EXPECT_TRUE(IsWindowVisible(d.m_hEditPath));
  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  GetWindowRect(hwnd_, &r);
  EXPECT_EQ(r.bottom - r.top, 405);
  EXPECT_FALSE(d.m_pChkAgree->IsVisible());
  EXPECT_FALSE(IsWindowVisible(d.m_hEditPath));
  const int counter = GetCountdownCounter();
  Pump([] { return false; }, 100);
  EXPECT_EQ(GetCountdownCounter(), counter);
  EXPECT_FALSE(d.m_pStaticCountdown->IsVisible());
  EXPECT_EQ(Press().presses, 0);
}

// The install-path field on the options panel shows its border and the install folder as
// soon as the panel opens, and keeps showing them (caret and typing included) through every
// refresh of the page, the refresh thread's and the dialog's own.
TEST_F(SetupDlgTest, PathFieldIsDrawnOnTheOpenPanelThroughEveryRefresh) {
  using testsupport::FieldShowsText;
  // German first, then English, which the rest of the test goes on with.
  for (const auto& [language, name] : {std::pair<uint16_t, const char*>{0x0407, "de"}, {0x0409, "en"}}) {
    SCOPED_TRACE(name);
    if (dialog_) {
      dialog_->StopWorkerThreads();
      CloseDialogWindow(hwnd_);
      dialog_.reset();
    }
    Open(language);
    SetupDlg& d = *dialog_;
    const std::wstring path = d.m_strInstallPath;
    ASSERT_FALSE(path.empty());
    SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
    ASSERT_TRUE(IsWindowVisible(d.m_hEditPath));
    RECT field, window;
    GetWindowRect(d.m_hEditPath, &field);
    GetWindowRect(hwnd_, &window);
    EXPECT_EQ(field.left - window.left, d.m_rcEditPath.left);
    EXPECT_EQ(field.top - window.top, d.m_rcEditPath.top);
    EXPECT_EQ(GetWindowTextString(d.m_hEditPath), path);
    Pump([] { return false; }, 20);
    EXPECT_TRUE(FieldShowsText(d.m_hEditPath, path, false));
    d.OnPaint();
    EXPECT_TRUE(FieldShowsText(d.m_hEditPath, path, false));
    // The refresh thread repaints the page every 5 ms meanwhile.
    Pump([] { return false; }, 50);
    EXPECT_TRUE(FieldShowsText(d.m_hEditPath, path, false));
    if (const char* folder = std::getenv("LUMENIX_SCREENSHOT_DIR")) {
      EXPECT_TRUE(SaveWindowPng(hwnd_, std::string(folder) + "/options-panel-" + name + ".png"));
    }
  }
  SetupDlg& d = *dialog_;
  const std::wstring path = d.m_strInstallPath;

  // A click gives the field the caret; a key edits it; both stay through the refreshes.
  const int x = (d.m_rcEditPath.left + d.m_rcEditPath.right) / 2, y = (d.m_rcEditPath.top + d.m_rcEditPath.bottom) / 2;
  InjectMouse(hwnd_, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  InjectMouse(hwnd_, WM_LBUTTONUP, x, y, 0);
  InjectKey(hwnd_, VK_END, 0);
  InjectKey(hwnd_, VK_BACK, L'\b');
  const std::wstring edited = path.substr(0, path.size() - 1);
  EXPECT_TRUE(Pump([&] { return GetWindowTextString(d.m_hEditPath) == edited; }, 5000));
  d.OnPaint();
  EXPECT_TRUE(FieldShowsText(d.m_hEditPath, edited, true));
  Pump([] { return false; }, 50);
  EXPECT_TRUE(FieldShowsText(d.m_hEditPath, edited, true));

  // Closed and opened again, the panel shows the field again.
  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  EXPECT_FALSE(IsWindowVisible(d.m_hEditPath));
  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  Pump([] { return false; }, 20);
  d.OnPaint();
  EXPECT_NE(GetFocus(), d.m_hEditPath);  // hidden, it gave up the focus and its caret
  EXPECT_TRUE(FieldShowsText(d.m_hEditPath, edited, false));
}

TEST_F(SetupDlgTest, CheckBoxesAndLinks) {
  Open();
  SetupDlg& d = *dialog_;
  SendMessageW(hwnd_, WM_COMMAND, kCmdAgree, 0);
  EXPECT_FALSE(d.m_pBtnInstall->IsEnabled());
  SendMessageW(hwnd_, WM_COMMAND, kCmdAgree, 0);
  EXPECT_TRUE(d.m_pBtnInstall->IsEnabled());
  SendMessageW(hwnd_, WM_COMMAND, kCmdDesktopIcon, 0);
  EXPECT_FALSE(g_bCreateDesktop);
  SendMessageW(hwnd_, WM_COMMAND, kCmdJoinPlan, 0);
  EXPECT_FALSE(g_bAddPlan);
  SendMessageW(hwnd_, WM_COMMAND, kCmdRunAfterInstall, 0);
  EXPECT_FALSE(d.m_pChkRunAfterInstall->IsChecked());

  SendMessageW(hwnd_, WM_COMMAND, kCmdLicense, 0);
  ASSERT_EQ(opened_.size(), 1u);
  const std::string& url = opened_[0];
  EXPECT_NE(url.find("/tarvex-user-license-agreement.htm?c_app_from=official&c_bm=tarvex&c_app=lumenix"),
            std::string::npos)
      << url;
  EXPECT_NE(url.find("&c_dt=click&c_wh=install&c_ad=tarvex_lumenix&c_ver=2418&client_m="), std::string::npos) << url;
  EXPECT_EQ(url.substr(url.size() - 44), "ad=lumenix_client&s=lumenix_client&v=2.4.1.8");
}

TEST_F(SetupDlgTest, Browse) {
  Open();
  SetupDlg& d = *dialog_;
  const std::wstring start = FromNativePath(home_ / "start");
  d.m_strInstallPath = start;
  struct Case {
    std::optional<std::wstring> chosen;
    std::wstring expected;
  };
  const std::wstring apps = FromNativePath(home_ / "Apps");
  // The browser answers only with folders that exist.
  ASSERT_TRUE(MakeDirs(apps.c_str()));
  ASSERT_TRUE(MakeDirs(FromNativePath(home_ / "MyLumenixTools/x").c_str()));
  // Folders whose path, or whose path with the product's folder added, does not fit the
  // install's 260 characters: refused, the last good path stays.
  // Counted in characters, as the dialog counts them: the sandbox's name holds letters of two bytes.
  const size_t homeLength = FromNativePath(home_.path()).size();
  std::string tooLong = home_.path();
  while (FromNativePath(tooLong).size() < 260) tooLong += "/" + std::string(40, 't');
  ASSERT_LT(homeLength, 250u);
  const std::string almost = home_.path() + "/" + std::string(254 - homeLength, 'a');  // 255 characters
  ASSERT_TRUE(std::filesystem::create_directories(tooLong));
  ASSERT_TRUE(std::filesystem::create_directories(almost));
  const Case cases[] = {
      {apps, apps + L"/Lumenix"},
      {FromNativePath(home_ / "MyLumenixTools/x"), FromNativePath(home_ / "MyLumenixTools/x")},
      {std::nullopt, FromNativePath(home_ / "MyLumenixTools/x")},
      {FromNativePath(tooLong), FromNativePath(home_ / "MyLumenixTools/x")},
      {FromNativePath(almost), FromNativePath(home_ / "MyLumenixTools/x")},
  };
  AnswerBoxes(kBoxFirstButton);
  std::wstring selection;
  for (const Case& c : cases) {
    SetFolderBrowserAnswer([&](const std::wstring& preselected) {
      selection = preselected;
      return c.chosen;
    });
    const std::wstring before = d.m_strInstallPath;
    SendMessageW(hwnd_, WM_COMMAND, kCmdBrowse, 0);
    EXPECT_EQ(selection, before);  // the browser opens at the current path
    EXPECT_TRUE(IsDirectory(ToNativePath(before)));  // made so that it can be preselected
    EXPECT_EQ(d.m_strInstallPath, c.expected);
    EXPECT_EQ(GetWindowTextString(d.m_hEditPath), c.expected);
  }
  EXPECT_EQ(questions_, std::vector<std::wstring>(2, GetUiText(33)));
}

TEST_F(SetupDlgTest, ConfirmationByStateAndAnswer) {
  struct Case {
    int state;
    int answer;
    bool asked, closed;
  };
  const Case cases[] = {
      {0, kBoxFirstButton, true, true}, {0, kBoxSecondButton, true, false}, {0, kBoxClosed, true, true},
      {1, kBoxFirstButton, true, true}, {1, kBoxSecondButton, true, false}, {1, kBoxClosed, true, true},
      {2, kBoxSecondButton, false, true}, {3, kBoxSecondButton, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " " << c.answer);
    Open();
    dialog_->m_eInstall = c.state;
    AnswerBoxes(c.answer);
    SendMessageW(hwnd_, WM_COMMAND, kCmdClose, 0);
    EXPECT_EQ(questions_.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(Closed(), c.closed);
    EXPECT_EQ(stats_->results.size(), c.closed ? 1u : 0u);
    if (c.closed) {
      EXPECT_EQ(stats_->results[0].closeWay, "botton");
    } else {
      EXPECT_EQ(GetCloseWay(), "");  // a cancelled close forgets the reason
      // The dialog is still fully usable: a later close asks again.
      SendMessageW(hwnd_, WM_CLOSE, 0, 0);
      EXPECT_EQ(questions_.size(), 2u);
    }
    questions_.clear();
    TearDown();
    SetUp();
  }
}

// Ticks that come while the close is being confirmed do not count: No lets the countdown go
// on from where it stood; after Yes it never presses Install.
TEST_F(SetupDlgTest, CountdownHoldsWhileTheCloseIsConfirmed) {
  for (const int answer : {kBoxSecondButton, kBoxFirstButton}) {
    SCOPED_TRACE(answer);
    Open();
    for (int i = 0; i < kCountdownSeconds; ++i) SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);
    ASSERT_EQ(GetCountdownCounter(), 0);  // the next tick presses Install
    int counterWhileAsked = -1, pressesWhileAsked = -1;
    SetSkinBoxAnswer([&](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
      for (int i = 0; i < 3; ++i) SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);
      counterWhileAsked = GetCountdownCounter();
      pressesWhileAsked = Press().presses;
      return answer;
    });
    SendMessageW(hwnd_, WM_COMMAND, kCmdClose, 0);
    EXPECT_EQ(counterWhileAsked, 0);
    EXPECT_EQ(pressesWhileAsked, 0);
    SendMessageW(hwnd_, WM_TIMER, kCountdownTimer, 0);
    if (answer == kBoxSecondButton) {
      EXPECT_FALSE(Closed());
      EXPECT_EQ(Press().presses, 1);
    } else {
      EXPECT_TRUE(Closed());
      EXPECT_EQ(Press().presses, 0);
      EXPECT_FALSE(g_bAutoInstall);
    }
    TearDown();
    SetUp();
  }
}

TEST_F(SetupDlgTest, EscapeEnterAndTheCloseMessage) {
  Open();
  AnswerBoxes(kBoxSecondButton);
  // Enter must not end anything, not even from the path field.
  SendMessageW(hwnd_, WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  // Escape asks like any close; refused, the dialog stays.
  SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(questions_.size(), 1u);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  Pump([] { return false; }, 20);  // nothing comes back as another Cancel
  EXPECT_EQ(questions_.size(), 1u);
  // Accepted, it closes with the reason it found: none, reported as "other".
  AnswerBoxes(kBoxFirstButton);
  SendMessageW(hwnd_, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(Closed());
  ASSERT_EQ(stats_->results.size(), 1u);
  EXPECT_EQ(stats_->results[0].closeWay, "other");
  // A second close while closing does nothing.
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(stats_->results.size(), 1u);
}

TEST_F(SetupDlgTest, CloseStatisticsTriesTenTimesAndCarriesTheFlags) {
  Open();
  stats_->succeed = false;
  dialog_->m_eInstall = 2;
  g_bDownloadEnded = true;
  g_bInstallPathChanged = true;
  g_bUserRunApp = true;  // reported false while the product was started automatically
  g_nShellExecuteReturn = 42;
  dialog_->CloseWithReason("auto_run_app");
  EXPECT_TRUE(Closed());
  ASSERT_EQ(stats_->results.size(), 10u);
  const ReportCloseInfo& info = stats_->results[0];
  EXPECT_TRUE(info.downloadDone);
  EXPECT_FALSE(info.autoInstall);
  EXPECT_FALSE(info.runApp);
  EXPECT_TRUE(info.changeInstallPath);
  EXPECT_TRUE(info.addPlan);
  EXPECT_TRUE(info.createDesktop);
  EXPECT_TRUE(info.autoRunApp);
  EXPECT_EQ(info.shellexeReturn, 42);
  EXPECT_EQ(info.closeWay, "auto_run_app");
}

TEST_F(SetupDlgTest, CloseStatisticsWaitForThePostInstallCheck) {
  // Polls 50 ms apart: the wait (three seconds at most) outlasts the check's 20 ms with a
  // margin for a loaded machine, where polls 1 ms apart (60 ms in all) now and then ended
  // before the check's thread had run.
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.postCheckPollMs = 50;
  SetSetupDlgTuning(tuning);
  Open();
  dialog_->m_eInstall = 2;
  dialog_->m_bPostCheckDone = false;
  std::thread check([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dialog_->m_bPostCheckDone = true;
  });
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  check.join();
  ASSERT_EQ(stats_->postCheckDoneAtSend.size(), 1u);
  EXPECT_TRUE(stats_->postCheckDoneAtSend[0]);
}

TEST_F(SetupDlgTest, CloseStatisticsGiveUpWaitingForACheckThatNeverEnds) {
  Open();
  dialog_->m_eInstall = 2;
  dialog_->m_bPostCheckDone = false;
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_EQ(stats_->postCheckDoneAtSend.size(), 1u);
  EXPECT_FALSE(stats_->postCheckDoneAtSend[0]);
  EXPECT_TRUE(Closed());
}

// A final report that stalls (a sender stuck on a host that never answers): the close ends
// at its deadline with the try still under way, and once that try comes back no other is
// made, so the exit's wait for the statistics thread ends with it.
TEST_F(SetupDlgTest, CloseEndsAtItsDeadlineWhileTheReportStalls) {
  struct Stalled : RecordingStats {
    bool SendInstallResult(ReportCloseInfo) override {
      ++tries;
      std::unique_lock<std::mutex> lock(gate);
      wake.wait(lock, [this] { return open; });
      return false;
    }
    void Open() {
      {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
      }
      wake.notify_all();
    }
    std::atomic<int> tries{0};
    std::mutex gate;
    std::condition_variable wake;
    bool open = false;
  };
  // Long enough for the report's thread to start and make its try on a loaded machine (a
  // deadline of 300 ms passed before it had, now and then, beside busy loops); a close that
  // waits for the report still fails, held by the stall until the guard below opens it.
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.closeDeadlineMs = 2000;
  SetSetupDlgTuning(tuning);
  auto stalled = std::make_shared<Stalled>();
  Open(0x0409, stalled);
  dialog_->m_eInstall = 3;  // the failed page: no confirmation
  // Opens the gate if the close has not come back long after its deadline, so a close that
  // waits for the report fails the test instead of hanging it.
  std::atomic<bool> returned{false}, forced{false};
  std::thread guard([&] {
    for (int i = 0; i < 600 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!returned) {
      forced = true;
      stalled->Open();
    }
  });
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  returned = true;
  guard.join();
  EXPECT_FALSE(forced) << "the close waited for the stalled report";
  EXPECT_TRUE(Closed());
  EXPECT_EQ(stalled->tries, 1) << "the report's try was not under way at the deadline";
  stalled->Open();
  dialog_->StopWorkerThreads();  // as the exit does
  EXPECT_EQ(stalled->tries, 1);
}

TEST_F(SetupDlgTest, MouseForwarding) {
  Open();
  SetupDlg& d = *dialog_;
  // A press on no control is not taken.
  EXPECT_EQ(SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 200)), 0);
  EXPECT_FALSE(d.m_bMouseDown);
  SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(300, 200));
  // A press and release on the Install button clicks it.
  EXPECT_NE(SendMessageW(hwnd_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(300, 370)), 0);
  EXPECT_TRUE(d.m_bMouseDown);
  SendMessageW(hwnd_, WM_LBUTTONUP, 0, MAKELPARAM(300, 370));
  EXPECT_FALSE(d.m_bMouseDown);
  Pump([&] { return Press().presses > 0; }, 1000);
  EXPECT_EQ(Press().presses, 1);
}

TEST_F(SetupDlgTest, PaintRefreshFeedsTheReportAndStopsWhenClosing) {
  Open();
  StatusDownloader downloader;
  downloader.status.total = 100;
  downloader.status.written = 37;
  dialog_->m_pDownloader = &downloader;
  dialog_->m_eInstall = 1;
  EXPECT_TRUE(Pump([&] { return dialog_->m_pReport->GetFields().progressRate == 37; }, 3000));
  dialog_->StopWorkerThreads();  // returns only once the threads have ended
  dialog_->m_pDownloader = nullptr;
  SUCCEED();
}

TEST_F(SetupDlgTest, OnlineReportTriesTenTimes) {
  struct Failing : RecordingStats {
    bool SendOnline() override {
      ++online;
      return false;
    }
  };
  auto stats = std::make_shared<Failing>();
  CompatibleSetupDlg dialog;
  dialog.SetStats(stats);
  EXPECT_EQ(OnlineReportThreadProc(&dialog), 0u);
  EXPECT_EQ(stats->online, 10);
  EXPECT_EQ(OnlineReportThreadProc(nullptr), 0u);
  EXPECT_EQ(CloseStatsThreadProc(nullptr), 0u);
  EXPECT_EQ(PaintRefreshThreadProc(nullptr), 0u);
  EXPECT_EQ(InstallThreadProc(nullptr), static_cast<unsigned>(-1));
}

// Records how many compositions overlap.
class OverlapPainter : public IPagePainter {
 public:
  void ComposePage(SetupDlg&, HDC, SetupPage) override {
    const int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ++count;
    --inside;
  }
  std::atomic<int> inside{0}, most{0}, count{0};
};

TEST_F(SetupDlgTest, OnePainterAtATime) {
  auto painter = std::make_unique<OverlapPainter>();
  OverlapPainter* p = painter.get();
  SetupDlgTuning tuning = GetSetupDlgTuning();
  tuning.paintIdleMs = 0;
  SetSetupDlgTuning(tuning);
  dialog_ = nullptr;
  SetSystemDefaultLangIDOverride(0x0409);
  dialog_ = std::make_unique<CompatibleSetupDlg>();
  stats_ = std::make_shared<RecordingStats>();
  dialog_->SetStats(stats_);
  dialog_->SetPagePainter(std::move(painter));
  hwnd_ = OpenDialogWindow(dialog_.get());
  ShowWindow(hwnd_, SW_SHOW);
  // WM_PAINT on this thread while the refresh thread paints too, until both have painted often
  // enough to have met (a loaded machine, or ThreadSanitizer, paints far more slowly; the bound
  // only stops a dialog that no longer paints).
  Pump([&] {
    InvalidateRect(hwnd_, nullptr, 0);
    return p->count > 200;
  }, 60000);
  EXPECT_GT(p->count, 200);
  EXPECT_EQ(p->most, 1);
}

}  // namespace

namespace {

// Tab (or Shift+Tab) as the dialog manager hands it to the dialog; the name of what has the
// keyboard focus afterwards.
std::string TabTo(SetupDlg& d, HWND hwnd, bool backwards) {
  SendMessageW(hwnd, WM_NEXTDLGCTL, backwards ? 1 : 0, 0);
  Pump([] { return false; }, 5);  // the focus messages
  if (GetFocus() == d.m_hEditPath) return "field";
  const std::pair<CommonCtrl*, const char*> named[] = {
      {d.m_pBtnInstall, "install"}, {d.m_pChkOptions, "custom"}, {d.m_pChkAgree, "agree"},
      {d.m_pLinkLicense, "licence"}, {d.m_pBtnBrowse, "browse"}, {d.m_pChkDesktopIcon, "desktop"},
      {d.m_pChkRunAfterInstall, "run"}, {d.m_pChkJoinPlan, "join"}, {d.m_pLinkUserExperience, "experience"},
      {d.m_pBtnClose, "close"}, {d.m_pBtnMin, "minimise"}};
  std::string focused;
  for (const auto& [ctrl, name] : named) {
    if (ctrl->IsFocused()) focused += focused.empty() ? name : std::string("+") + name;
  }
  return focused.empty() ? "none" : focused;
}

}  // namespace

// Tab goes through the shown controls in the order they lie and wraps, passing over the
// caption's close and minimise buttons; the options, once open, come after Custom with the
// path field among them. Enter's default is Install while it is shown.
TEST_F(SetupDlgTest, TabGoesThroughTheShownControlsAndEnterIsInstall) {
  Open();
  SetupDlg& d = *dialog_;
  auto walk = [&](int count, bool backwards) {
    std::vector<std::string> seen;
    for (int i = 0; i < count; ++i) seen.push_back(TabTo(d, hwnd_, backwards));
    return seen;
  };
  using Names = std::vector<std::string>;
  EXPECT_EQ(walk(3, false), (Names{"install", "custom", "install"}));
  EXPECT_EQ(walk(2, true), (Names{"custom", "install"}));
  EXPECT_EQ(SendMessageW(hwnd_, DM_GETDEFID, 0, 0), MAKELPARAM(kCmdInstall, DC_HASDEFID));

  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  ASSERT_TRUE(IsWindowVisible(d.m_hEditPath));
  // From Install, where the focus was left.
  EXPECT_EQ(walk(1, true), (Names{"experience"}));
  EXPECT_EQ(walk(10, false), (Names{"install", "custom", "agree", "licence", "field", "browse", "desktop", "run", "join",
                                    "experience"}));
  EXPECT_EQ(walk(9, true), (Names{"join", "run", "desktop", "browse", "field", "licence", "agree", "custom", "install"}));

  // The download page shows no Install button: Enter has no default there.
  d.UpdateCtrlStatus(1);
  EXPECT_EQ(SendMessageW(hwnd_, DM_GETDEFID, 0, 0), 0);
}

// Space goes down on the focused check box, which looks pressed, and toggles it once on its
// release however long the keyboard repeats it; Tab, Escape or the dialog losing the focus
// while it is held let go without a toggle.
TEST_F(SetupDlgTest, SpaceHeldOnACheckBoxTogglesItOnceOnRelease) {
  Open();
  AnswerBoxes(kBoxSecondButton);  // an Escape that reached the dialog would ask whether to stop
  SetupDlg& d = *dialog_;
  SendMessageW(hwnd_, WM_COMMAND, kCmdOptions, 0);
  ASSERT_TRUE(IsWindowVisible(d.m_hEditPath));
  // Keys as the dialog's own loop hands them on.
  auto serve = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageW(hwnd_, &msg)) DispatchMessageW(&msg);
    }
  };
  enum Stroke { kDown, kRepeat, kUp, kTab, kEscape, kFocusAway };
  auto send = [&](Stroke stroke) {
    switch (stroke) {
      case kDown: InjectKey(hwnd_, VK_SPACE, L' '); break;
      case kRepeat: InjectKey(hwnd_, VK_SPACE, L' ', 0, true); break;
      case kUp: InjectKeyUp(hwnd_, VK_SPACE); break;
      case kTab: InjectKey(hwnd_, VK_TAB, L'\t'); break;
      case kEscape: InjectKey(hwnd_, VK_ESCAPE, 0x1B); break;
      case kFocusAway: SetFocus(d.m_hEditPath); break;
    }
    serve();
  };
  const struct {
    const char* name;
    std::vector<Stroke> strokes;
    bool toggled;
  } cases[] = {
      {"down, up", {kDown, kUp}, true},
      {"down, repeated, up", {kDown, kRepeat, kRepeat, kRepeat, kUp}, true},
      {"down, Tab, up", {kDown, kTab, kRepeat, kUp}, false},
      {"down, Escape, up", {kDown, kEscape, kUp}, false},
      {"down, the focus goes to the field, up", {kDown, kFocusAway, kUp}, false},
  };
  for (const auto& c : cases) {
    SetFocus(hwnd_);
    serve();
    for (int i = 0; i < 20 && TabTo(d, hwnd_, false) != "agree"; ++i) {
    }
    ASSERT_TRUE(d.m_pChkAgree->IsFocused()) << c.name;
    const bool before = d.m_pChkAgree->IsChecked();
    std::vector<int> states;
    for (const Stroke stroke : c.strokes) {
      send(stroke);
      states.push_back(d.m_pChkAgree->GetState());
      if (stroke == kDown || stroke == kRepeat) {
        EXPECT_EQ(d.m_pChkAgree->IsChecked(), before) << c.name << ": toggled before the release";
      }
    }
    EXPECT_EQ(d.m_pChkAgree->IsChecked(), c.toggled ? !before : before) << c.name;
    EXPECT_EQ(states.front(), CommonCtrl::kStatePressed) << c.name << ": held down by Space";
    EXPECT_NE(states.back(), CommonCtrl::kStatePressed) << c.name << ": let go";
    EXPECT_TRUE(questions_.empty()) << c.name << ": Escape let go of the press, and did no more";
  }
}
