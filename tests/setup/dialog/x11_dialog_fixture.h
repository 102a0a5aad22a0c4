// The setup dialog shown on an X server of the test's own (Xvfb; skipped without it or without
// XTEST), for tests that drive it with a user's real pointer and key events.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/common_ctrl.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/temp_home.h"
#include "tests/support/x_test_input.h"

namespace setup_dlg_fixture {

// A control's centre in screen coordinates.
inline platform::POINT ScreenCentre(platform::HWND dialog, CommonCtrl* control) {
  const platform::RECT r = control->GetRect().GetRect();
  platform::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  platform::ClientToScreen(dialog, &p);
  return p;
}

// Opens the dialog as a test wants it: the program files in the sandbox (also as root, whose
// default is /opt), quick timings, English, and no browser, folder or box asked of the user;
// the Install button does what press does. The dialog's window (null when it did not open).
inline platform::HWND OpenTestDialog(TempHome& home, std::unique_ptr<CompatibleSetupDlg>* dialog,
                                     std::unique_ptr<IInstallPress> press) {
  home.Set("ProgramW6432", home / "Program Files");
  platform::SetScreenDpi(0);
  ResetDialogGlobals();
  SetSetupDlgTuning(FastTuning(1, 5));
  platform::SetUrlOpener([](const std::string&) { return true; });
  platform::SetFolderBrowserAnswer(nullptr);
  SetSkinBoxAnswer(nullptr);
  platform::SetSystemDefaultLangIDOverride(0x0409);
  *dialog = std::make_unique<CompatibleSetupDlg>();
  (*dialog)->SetStats(std::make_shared<SilentStats>());
  (*dialog)->SetInstallPress(std::move(press));
  return OpenDialogWindow(dialog->get());
}

class X11DialogTest : public ::testing::Test {
 protected:
  // What the Install button does in the test.
  virtual std::unique_ptr<IInstallPress> MakeInstallPress() = 0;

  void SetUp() override {
    using namespace platform;
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    hwnd_ = OpenTestDialog(home_, &dialog_, MakeInstallPress());
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
  }
  void TearDown() override {
    using namespace platform;
    if (dialog_) dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    // The backend lets go of the server before the server goes.
    if (server_.Ok()) {
      EXPECT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    }
    SetUrlOpener(nullptr);
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }

  TempHome home_;
  PrivateXServer server_;
  XTestInput input_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  platform::HWND hwnd_ = nullptr;
};

}  // namespace setup_dlg_fixture
