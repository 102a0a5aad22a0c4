// The whole program on the X11 backend (run under Xvfb; skipped without a display), the
// package from loopback mirrors: the countdown starts the install by itself and the program
// ends after starting the installed product; or the user closes it before anything starts;
// or the user opens the options, edits the install path by pointer, keys, a selection and a
// paste sent through the X server, and installs there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader.h"
#include "download/released_downloaders.h"
#include "foundation/json_document.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/gui/window.h"
#include "setup/dialog/countdown.h"
#include "setup/program_entry.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/product_config.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "reporting/web_api_hosts.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "tests/setup/dialog/close_box_clicker.h"
#include "tests/support/all_of.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/stats_endpoint.h"
#include "tests/support/temp_home.h"
#include "tests/support/private_x_server.h"
#include "tests/support/test_mirror.h"
#include "tests/support/test_paths.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"
#include "setup/toolkit/skin_message_box.h"

namespace {

// The program with its pieces on loopback: the statistics endpoint and user-information
// API, three mirrors (the last one the backup) serving the sample package, fast timings,
// and program files inside a sandboxed HOME.
class InstallFlowX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return SkipForWantOf("no display");
    // Program files in the sandbox, also when running as root (whose default is /opt).
    setenv("ProgramW6432", (home_ / "Program Files").c_str(), 1);
    if (!platform::SelectWindowBackend(platform::WindowBackend::X11)) return SkipForWantOf("the display does not open");
    stats_.SetHandler([](const RecordedRequest& request) {
      if (request.Path() == "/api/user/info") {
        return ScriptedReply::Body("{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"T\"}}}");
      }
      return ScriptedReply::Confirmed();
    });
    savedHosts_ = GetWebApiHosts();
    WebApiHosts hosts;
    hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = stats_.Host();
    SetWebApiHosts(hosts);
    hostsSet_ = true;
    const std::string package =
        ReadFileBytes(test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe");
    ASSERT_FALSE(package.empty());
    std::vector<std::string> urls;
    for (int i = 0; i < 3; ++i) {
      mirrors_.push_back(std::make_unique<testsupport::TestMirror>(package, "/download/lumenix/pkg.exe"));
      urls.push_back(mirrors_.back()->Url());
    }
    urls.back() = "http://backup.test@" + urls.back().substr(7);
    testsupport::ManifestOptions options;
    options.name = "lumenix/pkg.exe";
    const std::string manifest = testsupport::MakeManifest(package, urls, options);
    platform::OverrideResource("xml", 501, manifest);
    platform::OverrideResource("xml", 502, manifest);
    ResetCountdownForTesting();
    ResetSetupFlagsForTesting();
    SetCloseWay("");
    SetDownloadPhaseTimingForTesting(50, 10, 10);
    platform::SetUrlOpener([this](const std::string&) {
      ++opened_;
      return true;
    });
  }
  void TearDown() override {
    // The program ends the dialog's threads and deletes it.
    EndProgram();
    // The released downloaders log and close their files in the sandbox; then the program's
    // log, which points into the sandbox, goes.
    WaitForReleasedDownloaders();
    ILog::ReleaseInstance();
    if (hostsSet_) SetWebApiHosts(savedHosts_);
    SetSkinBoxAnswer(nullptr);
    platform::SetUrlOpener(nullptr);
    platform::ClearResourceOverrides();
    SetSetupDlgTuning(SetupDlgTuning());
    SetDownloadPhaseTimingForTesting(1000, 2000, 1000);
    ResetSetupFlagsForTesting();
    SetCloseWay("");
  }

  // Starts the program with a countdown tick of tickMs and waits for its dialog; false (the
  // program ended) when the dialog would install outside the sandbox.
  bool StartProgram(int tickMs) {
    SetupDlgTuning tuning;
    tuning.countdownTickMs = tickMs;
    tuning.closeWaitMs = 1;
    tuning.reportPauseMs = 1;
    tuning.postCheckPollMs = 5;
    SetSetupDlgTuning(tuning);
    program_ = std::thread([this] {
      result_ = RunSetupProgram(0, nullptr);
      ended_ = true;
    });
    if (!platform::WaitUntil(
            [&] {
              if (!dialog_) dialog_ = GetSetupDialog();
              return dialog_ && dialog_->m_bInitDone;
            },
            30000)) {
      ADD_FAILURE() << "no dialog";
      return false;
    }
    window_ = dialog_->m_hWnd;
    std::wstring path;
    {
      // The countdown may already be choosing the folder on the dialog's thread.
      std::lock_guard<std::recursive_mutex> lock(dialog_->m_mutex);
      path = dialog_->m_strInstallPath;
    }
    if (platform::ToNativePath(path) != InstallFolder()) {
      // Never install outside the sandbox.
      EndProgram();
      ADD_FAILURE() << "default install path " << platform::ToNativePath(path);
      return false;
    }
    return true;
  }
  // Waits up to two minutes for the program to end; then ends it.
  void WaitForTheEnd() {
    platform::WaitUntil([&] { return ended_.load(); }, 120000);
    EndProgram();
  }
  // Closes a program still running, answering Yes, and waits for it.
  void EndProgram() {
    if (!program_.joinable()) return;
    if (!ended_ && dialog_) {
      SetSkinBoxAnswer([](platform::HWND, const std::wstring&, const std::wstring&, const std::wstring&,
                          const std::wstring&) { return kBoxFirstButton; });
      platform::SendMessageW(window_, platform::WM_CLOSE, 0, 0);
    }
    program_.join();
  }
  // The "install_status" of each report the endpoint got (waiting up to five seconds for two).
  std::vector<std::string> Statuses() {
    std::vector<std::string> statuses;
    platform::WaitUntil(
        [&] {
          statuses.clear();
          for (const RecordedRequest& request : stats_.Requests()) {
            if (request.Path() != "/api/client_json_post/" || !request.Part("json_data")) continue;
            statuses.push_back(CJsonDocument(request.Part("json_data")->data)["install"]("install_status"));
          }
          return statuses.size() >= 2;
        },
        5000);
    return statuses;
  }
  // Waits up to a minute for the "online" report, which goes out from a thread of its own
  // when the dialog opens: a close before its first try (a loaded machine starts the thread
  // late) leaves it out.
  bool OnlineReportCame() {
    return platform::WaitUntil(
        [&] {
          for (const RecordedRequest& request : stats_.Requests()) {
            if (request.Path() == "/api/client_json_post/" && request.Part("json_data")) return true;
          }
          return false;
        },
        60000);
  }
  std::string InstallFolder() { return home_ / "Program Files/Tarvex/Lumenix"; }
  // Waits up to ten seconds for done.
  static bool Within10s(const std::function<bool()>& done) { return platform::WaitUntil(done, 10000); }
  // The centre of a control, in the dialog's client coordinates.
  static platform::POINT Centre(CommonCtrl* ctrl) {
    const platform::RECT r = ctrl->GetRect().GetRect();
    return platform::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  TempHome home_;
  StatsEndpoint stats_{StatsEndpoint::Scheme::kHttps};
  WebApiHosts savedHosts_;
  bool hostsSet_ = false;
  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors_;
  std::atomic<int> opened_{0};
  std::thread program_;
  std::atomic<bool> ended_{false};
  int result_ = -1;
  // Deleted by the program when it ends: only the window is used once it may have ended.
  SetupDlg* dialog_ = nullptr;
  platform::HWND window_ = nullptr;
};

TEST_F(InstallFlowX11, TheProgramInstallsByItselfAfterTheCountdown) {
  if (!StartProgram(50)) return;
  WaitForTheEnd();
  EXPECT_TRUE(ended_.load());
  EXPECT_EQ(GetSetupDialog(), nullptr);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(GetCloseWay(), "auto_run_app");
  EXPECT_TRUE(g_bAutoInstall);
  EXPECT_EQ(opened_.load(), 1);
  EXPECT_TRUE(std::filesystem::exists(InstallFolder() + "/Tarvex Lumenix.exe"))
      << ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_TRUE(std::filesystem::exists(InstallFolder() + "/uninstall.exe"));
  // The online report when the dialog opened and the final one when it closed.
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"start", "success"}));
}

// The dialog's close button, then Yes on the confirmation it opens: the program ends with
// the "cancel" report and installs nothing.
TEST_F(InstallFlowX11, CloseButtonThenYesEndsTheProgramWithoutInstalling) {
  if (!StartProgram(60000)) return;
  // Input reaches only a shown window.
  ASSERT_TRUE(Within10s([&] { return platform::IsWindowVisible(dialog_->m_hWnd) != 0; }));
  ASSERT_TRUE(OnlineReportCame()) << "no online report";
  CloseBoxClicker clicker(dialog_->m_hWnd, {kMsgBoxFirstButton});
  const platform::RECT r = dialog_->m_pBtnClose->GetRect().GetRect();
  const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
  platform::InjectMouse(dialog_->m_hWnd, platform::WM_MOUSEMOVE, x, y, 0);
  platform::InjectMouse(dialog_->m_hWnd, platform::WM_LBUTTONDOWN, x, y, platform::MK_LBUTTON);
  platform::InjectMouse(dialog_->m_hWnd, platform::WM_LBUTTONUP, x, y, 0);
  WaitForTheEnd();
  EXPECT_EQ(clicker.Clicked(), 1);
  EXPECT_EQ(clicker.Ignored(), 0);
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(GetCloseWay(), "botton");
  EXPECT_FALSE(g_bAutoInstall);
  EXPECT_FALSE(std::filesystem::exists(InstallFolder() + "/Tarvex Lumenix.exe"));
  // The online report goes out from a thread of its own; the final one may overtake it.
  std::vector<std::string> statuses = Statuses();
  std::sort(statuses.begin(), statuses.end());
  EXPECT_EQ(statuses, (std::vector<std::string>{"cancel", "start"}));
}

// On a display of its own: the keyboard focus and the clipboard are the display's, and the
// windows of tests running side by side on a shared one would take them.
class InstallFlowX11OwnDisplay : public InstallFlowX11 {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    InstallFlowX11::SetUp();
  }
  void TearDown() override {
    InstallFlowX11::TearDown();
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) platform::SelectWindowBackend(platform::WindowBackend::Memory);
  }

  PrivateXServer server_;
};

// The options open with a click on Custom; a click in the path field gives it the caret; the
// keys, a selection and a paste of another client's clipboard text over it edit the path
// there, shown at once and through the page's refreshes; Install installs into the folder
// typed, not the default one.
TEST_F(InstallFlowX11OwnDisplay, APathEditedInTheFieldIsTheOneInstalledTo) {
  if (!StartProgram(60000)) return;
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  const std::string title = platform::WideToMultiByte(platform::CP_UTF8, platform::GetWindowTextString(window_));
  ::Window window = 0;
  const testsupport::AllOf shown{{"the dialog is shown", [&] { return platform::IsWindowVisible(window_) != 0; }},
                                 {"the dialog is on the server", [&] { return (window = user.FindWindow(title)) != 0; }}};
  ASSERT_TRUE(Within10s(shown)) << shown.Missing();
  const platform::HWND field = dialog_->m_hEditPath;
  ASSERT_NE(field, nullptr);

  const platform::POINT custom = Centre(dialog_->m_pChkOptions);
  user.Click(window, custom.x, custom.y);
  // The dialog lets the pointer go once Custom's click is handled, after it has shown the panel.
  const testsupport::AllOf open{{"the path field is shown", [&] { return platform::IsWindowVisible(field) != 0; }},
                                {"the dialog has let the pointer go", [] { return platform::GetCapture() == nullptr; }}};
  ASSERT_TRUE(Within10s(open)) << open.Missing();
  const std::wstring start = platform::GetWindowTextString(field);
  EXPECT_EQ(platform::ToNativePath(start), InstallFolder());
  const platform::RECT box = dialog_->m_rcEditPath;
  user.Click(window, box.left + 100, (box.top + box.bottom) / 2);
  ASSERT_TRUE(Within10s([&] { return platform::GetFocus() == field; }));

  // The old path selected from its end and replaced by the sandbox's folder pasted over it,
  // the rest typed with a slip mended.
  user.Key(window, XK_End);
  user.Key(window, XK_Home, ShiftMask);
  ASSERT_TRUE(Within10s([&] {
    return platform::SendMessageW(field, platform::EM_GETSEL, 0, 0) == platform::MAKELPARAM(0, static_cast<int>(start.size()));
  }));
  const std::string target = home_ / "typed/lumenix";
  {
    testsupport::X11ClipboardOwner clipboard(home_.path() + "/");
    ASSERT_TRUE(clipboard.Owns());
    user.Key(window, XK_v, ControlMask);
    ASSERT_TRUE(Within10s([&] { return platform::ToNativePath(platform::GetWindowTextString(field)) == home_.path() + "/"; }));
  }
  user.Type(window, "typedd/lumenix");
  for (int i = 0; i < 8; ++i) user.Key(window, XK_Left);
  user.Key(window, XK_BackSpace);  // "typedd" -> "typed"
  user.Key(window, XK_Home);
  user.Key(window, XK_Delete);  // the leading "/" goes...
  user.Type(window, "/");       // ...and comes back
  user.Key(window, XK_End);
  ASSERT_TRUE(Within10s([&] { return platform::ToNativePath(platform::GetWindowTextString(field)) == target; }))
      << platform::ToNativePath(platform::GetWindowTextString(field));
  // Shown at once with the caret, and still after the refresh thread's repaints.
  EXPECT_TRUE(Within10s([&] { return testsupport::FieldShowsText(field, platform::FromNativePath(target), true); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_TRUE(testsupport::FieldShowsText(field, platform::FromNativePath(target), true));
  uint32_t corner = 0;
  EXPECT_TRUE(platform::ReadShownPixel(window_, box.left, box.top, &corner));
  EXPECT_EQ(corner, 0x7A7A7Au);  // the border as the X server shows it

  const platform::POINT install = Centre(dialog_->m_pBtnInstall);
  user.Click(window, install.x, install.y);
  WaitForTheEnd();
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(GetCloseWay(), "auto_run_app");
  EXPECT_TRUE(std::filesystem::exists(target + "/Tarvex Lumenix.exe"))
      << ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_FALSE(std::filesystem::exists(InstallFolder() + "/Tarvex Lumenix.exe"));
}

// Once Custom has stopped the countdown (and taken the focus by its click), a user installs by
// keys alone, sent as a keyboard does to the window that has the display's focus: Shift+Tab
// reaches Install, which shows the focus, and Space presses it; or Tab goes on into the path
// field, and Enter there presses Install.
class InstallFlowX11Keys : public InstallFlowX11OwnDisplay {
 protected:
  // Waits until the X server shows the dialog as drawn: a click or a key before would miss it.
  bool ShownOnTheServer() {
    const platform::POINT at = Centre(dialog_->m_pChkOptions);
    const testsupport::AllOf shown{
        {"the dialog is shown", [&] { return platform::IsWindowVisible(window_) != 0; }},
        {"the server shows the dialog as drawn",
         [&] {
           int width = 0, height = 0;
           const std::vector<uint32_t> drawn = platform::GetWindowPixels(window_, &width, &height);
           uint32_t pixel = 0;
           return at.x < width && at.y < height && platform::ReadShownPixel(window_, at.x, at.y, &pixel) &&
                  pixel == drawn[static_cast<size_t>(at.y) * width + at.x];
         }}};
    const bool up = Within10s(shown);
    EXPECT_TRUE(up) << "the dialog is not shown: " << shown.Missing();
    return up;
  }
  // Opens the options with a click on Custom, which takes the focus without showing it, and
  // moves the focus back to Install by Shift+Tab; false when the dialog never got there.
  bool CustomThenTabToInstall(XTestInput& input) {
    if (!ShownOnTheServer()) return false;
    platform::POINT custom = Centre(dialog_->m_pChkOptions);
    platform::ClientToScreen(window_, &custom);
    input.Click(custom.x, custom.y);
    const testsupport::AllOf open{
        {"the path field is shown", [&] { return platform::IsWindowVisible(dialog_->m_hEditPath) != 0; }},
        {"the dialog has let the pointer go", [] { return platform::GetCapture() == nullptr; }}};
    if (!Within10s(open)) {
      ADD_FAILURE() << "the options do not open: " << open.Missing();
      return false;
    }
    // A pixel of Install's face where the focus frame runs, before and after Tab.
    const platform::RECT install = dialog_->m_pBtnInstall->GetRect().GetRect();
    const platform::COLORREF fill = GetCfgButtonColours().fill[CommonCtrl::kStateNormal];
    const uint32_t face = ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
    uint32_t shown = 0;
    EXPECT_TRUE(Within10s([&] {
      return platform::ReadShownPixel(window_, install.left + 4, install.top + 4, &shown) && shown == face;
    })) << std::hex << face << " " << shown;
    EXPECT_FALSE(dialog_->m_pBtnInstall->IsFocused());
    EXPECT_FALSE(dialog_->m_pChkOptions->IsFocused()) << "a click shows no focus frame";
    input.Chord(XTestInput::Modifier::Shift, XTestInput::Key::Tab);
    const testsupport::AllOf framed{
        {"Install shows the focus", [&] { return dialog_->m_pBtnInstall->IsFocused(); }},
        {"the server shows Install's frame",
         [&] {
           return platform::ReadShownPixel(window_, install.left + 4, install.top + 4, &shown) && shown == (face ^ 0xFFFFFFu);
         }}};
    const bool focused = Within10s(framed);
    EXPECT_TRUE(focused) << framed.Missing() << std::hex << " (face " << face << ", shown " << shown << ")";
    return focused;
  }
  void ExpectInstalledToTheDefaultFolder() {
    WaitForTheEnd();
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(GetCloseWay(), "auto_run_app");
    EXPECT_FALSE(g_bAutoInstall);
    EXPECT_TRUE(std::filesystem::exists(InstallFolder() + "/Tarvex Lumenix.exe"))
        << ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log");
  }
};

TEST_F(InstallFlowX11Keys, TabToInstallThenSpaceInstalls) {
  if (!StartProgram(60000)) return;
  XTestInput input;
  ASSERT_TRUE(input.Ok());
  if (!CustomThenTabToInstall(input)) return;
  input.Type(" ");
  ExpectInstalledToTheDefaultFolder();
}

// Space held on the licence's check box, as a keyboard repeats it: the box looks pressed and
// keeps its mark while the key is down, and changes it once when the key comes up.
TEST_F(InstallFlowX11Keys, SpaceHeldOnTheLicenceCheckBoxTogglesItOnce) {
  if (!StartProgram(60000)) return;
  XTestInput input;
  ASSERT_TRUE(input.Ok());
  if (!CustomThenTabToInstall(input)) return;
  input.Press(XTestInput::Key::Tab);
  input.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Within10s([&] { return dialog_->m_pChkAgree->IsFocused(); }));
  const bool before = dialog_->m_pChkAgree->IsChecked();
  for (int i = 0; i < 4; ++i) input.KeyDown(XK_space);
  EXPECT_TRUE(Within10s([&] { return dialog_->m_pChkAgree->GetState() == CommonCtrl::kStatePressed; }));
  EXPECT_EQ(dialog_->m_pChkAgree->IsChecked(), before) << "changed while the key was down";
  input.KeyUp(XK_space);
  EXPECT_TRUE(Within10s([&] { return dialog_->m_pChkAgree->IsChecked() != before; }));
  // Everything before a Tab is handled once the Tab has moved the focus on.
  input.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Within10s([&] { return dialog_->m_pLinkLicense->IsFocused(); }));
  EXPECT_NE(dialog_->m_pChkAgree->IsChecked(), before) << "changed more than once";
  EXPECT_NE(dialog_->m_pChkAgree->GetState(), CommonCtrl::kStatePressed);
}

TEST_F(InstallFlowX11Keys, EnterInThePathFieldInstalls) {
  if (!StartProgram(60000)) return;
  XTestInput input;
  ASSERT_TRUE(input.Ok());
  if (!CustomThenTabToInstall(input)) return;
  // Custom, the licence's check box and link, then the field; Install shows the focus no more.
  for (int i = 0; i < 4; ++i) input.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Within10s([&] { return platform::GetFocus() == dialog_->m_hEditPath; }));
  EXPECT_FALSE(dialog_->m_pBtnInstall->IsFocused());
  EXPECT_EQ(platform::ToNativePath(platform::GetWindowTextString(dialog_->m_hEditPath)), InstallFolder());
  input.Press(XTestInput::Key::Return);
  ExpectInstalledToTheDefaultFolder();
}

// Escape asks whether to stop; Enter closes that box unanswered. The dialog has the display's
// keyboard again, also with the pointer outside it and no window manager to hand it back.
TEST_F(InstallFlowX11Keys, AfterABoxClosedByEnterKeysStillReachTheDialog) {
  if (!StartProgram(60000)) return;
  XTestInput input;
  ASSERT_TRUE(input.Ok());
  if (!ShownOnTheServer()) return;
  platform::RECT dialogRect;
  ASSERT_TRUE(platform::GetWindowRect(window_, &dialogRect));
  ASSERT_GT(dialogRect.left, 4);
  input.MoveTo(dialogRect.left + 20, dialogRect.top + 80);
  input.Press(XTestInput::Key::Escape);
  // The box has the focus once it is up; Enter goes to it once the server shows it.
  platform::HWND box = nullptr;
  const testsupport::AllOf boxShown{
      {"a box over the dialog has the focus",
       [&] {
         box = platform::GetFocus();
         return box && platform::GetParent(box) == window_;
       }},
      {"the server shows the box as drawn",
       [&] {
         int width = 0, height = 0;
         const std::vector<uint32_t> drawn = platform::GetWindowPixels(box, &width, &height);
         uint32_t pixel = 0;
         return width > 10 && height > 10 && platform::ReadShownPixel(box, 10, 10, &pixel) &&
                pixel == drawn[static_cast<size_t>(10) * width + 10];
       }}};
  ASSERT_TRUE(Within10s(boxShown)) << boxShown.Missing();
  input.Press(XTestInput::Key::Return);
  const testsupport::AllOf closed{{"the box has closed", [] { return SkinMessageBox::s_pBox == nullptr; }},
                                  {"the dialog is enabled again", [&] { return platform::IsWindowEnabled(window_) != 0; }}};
  ASSERT_TRUE(Within10s(closed)) << closed.Missing();
  EXPECT_TRUE(platform::IsWindowVisible(window_));
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  // Found once it is the only window of its name on the server (the box may still be there).
  const std::string title = platform::WideToMultiByte(platform::CP_UTF8, platform::GetWindowTextString(window_));
  ::Window shown = 0;
  ASSERT_TRUE(Within10s([&] { return (shown = user.FindWindow(title)) != 0; })) << "the dialog is not on the server";
  EXPECT_TRUE(Within10s([&] { return user.FocusedWindow() == shown; })) << "the display's focus is elsewhere";
  input.MoveTo(dialogRect.left - 3, dialogRect.top - 3);
  input.Press(XTestInput::Key::Tab);
  EXPECT_TRUE(Within10s([&] { return dialog_->m_pBtnInstall->IsFocused(); }));
  EXPECT_FALSE(ended_);
}

}  // namespace
