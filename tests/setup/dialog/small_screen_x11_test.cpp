// The setup dialog on a screen too small for its options panel, without a window manager, under
// openbox and under metacity (GNOME's classic one), on an X server of the test's own (Xvfb and
// XTEST; skipped without them): Custom grows the dialog past the screen's bottom (at once on a
// 1024 x 600 screen, after the user has dragged it down on a 1024 x 768 one) and it moves up to
// stay on the screen; on a 1024 x 480 screen, shorter than the grown dialog, its top stays on the
// screen, and below a panel that leaves 560 of 600 pixels it stays at the panel's foot. Once
// grown its size limits, as another client reads them, hold it to the size it has (a manager
// offers neither resize nor maximize). The user's clicks, real pointer events aimed where the X
// server says the dialog is, tick the check boxes they land on, and a drag of the dialog moves it
// from where it is by as much as the pointer moved.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/common_ctrl.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_manager.h"
#include "tests/support/window_pixels.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

constexpr int kScreenWidth = 1024;

// The window manager (or none), a screen's height, how far the user drags the dialog before
// opening Custom, and the height of a panel along the screen's top (0: none).
struct Scene {
  std::optional<WindowManager::Kind> manager;
  int screenHeight;
  POINT dragFirst;
  int panel = 0;
};

// Install does nothing in these tests.
class IdleInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg&) override { return 0; }
};

class SmallScreenX11Test : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (const auto kind = GetParam().manager) {
      manager_ = std::make_unique<WindowManager>(*kind);
      if (!manager_->Ok()) return SkipForWantOf(manager_->Error());
    }
    if (const int panel = GetParam().panel) {
      user_.MakePanel(panel);
      ASSERT_TRUE(Pump([&] { return user_.WorkAreaTop() == panel; }, 10000)) << "the manager takes no note of the panel";
    }
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    ASSERT_TRUE(user_.Ok());
    hwnd_ = OpenTestDialog(home_, &dialog_, std::make_unique<IdleInstallPress>());
    ASSERT_NE(hwnd_, nullptr);
    title_ = WideToMultiByte(CP_UTF8, GetWindowTextString(hwnd_));
    ShowWindow(hwnd_, SW_SHOW);
  }
  void TearDown() override {
    if (dialog_) dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    // The layer lets go of the server, then the manager goes, then the server.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
    manager_.reset();
    SetUrlOpener(nullptr);
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }

  // Serves the dialog on this thread until done or the limit.
  bool Pump(const std::function<bool()>& done, int limitMs = 15000) {
    return setup_dlg_fixture::Pump(done, limitMs);
  }

  // Where the X server shows the dialog, and how large; false while it does not.
  bool ServerPlace(POINT* at, SIZE* size = nullptr) {
    if (!xid_) xid_ = user_.FindWindow(title_);
    int x = 0, y = 0, w = 0, h = 0;
    if (!xid_ || !user_.Place(xid_, &x, &y, &w, &h)) return false;
    *at = POINT{x, y};
    if (size) *size = SIZE{w, h};
    return true;
  }
  // The dialog's place and height on the server are these, and the layer holds the same place.
  bool ShownAt(POINT expected, int height) {
    POINT at;
    SIZE size;
    RECT layer;
    return ServerPlace(&at, &size) && at.x == expected.x && at.y == expected.y && size.cy == height &&
           GetWindowRect(hwnd_, &layer) && layer.left == at.x && layer.top == at.y;
  }
  // Where the server shows a point of the dialog's client area, on the screen.
  POINT OnScreen(POINT client) {
    POINT at{};
    ServerPlace(&at);
    return POINT{at.x + client.x, at.y + client.y};
  }
  POINT CentreOf(CommonCtrl* control) {
    const RECT r = control->GetRect().GetRect();
    return OnScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  bool ShownAsDrawn(const RECT& r) {
    const std::vector<uint32_t> own = testsupport::WindowPixelsIn(hwnd_, r);
    return !own.empty() && xid_ && user_.Pixels(xid_, r.left, r.top, r.right - r.left, r.bottom - r.top) == own;
  }

  // Whether the dialog's size limits (WM_NORMAL_HINTS), as another client reads them, allow only
  // this size; and, under a window manager, whether it offers no resize and no maximize.
  bool HeldTo(SIZE size) {
    const XSizeHints hints = user_.SizeHints(xid_);
    const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == size.cx &&
                       hints.max_width == size.cx && hints.min_height == size.cy && hints.max_height == size.cy;
    if (!fixed || !manager_) return fixed;
    for (const std::string& action : user_.Atoms(xid_, "_NET_WM_ALLOWED_ACTIONS")) {
      if (action == "_NET_WM_ACTION_RESIZE" || action == "_NET_WM_ACTION_MAXIMIZE_HORZ" ||
          action == "_NET_WM_ACTION_MAXIMIZE_VERT") {
        return false;
      }
    }
    return true;
  }
  std::string Limits() {
    const XSizeHints hints = user_.SizeHints(xid_);
    std::string text = "limits " + std::to_string(hints.min_width) + "x" + std::to_string(hints.min_height) + " to " +
                       std::to_string(hints.max_width) + "x" + std::to_string(hints.max_height) + ", offered:";
    for (const std::string& action : user_.Atoms(xid_, "_NET_WM_ALLOWED_ACTIONS")) text += " " + action;
    return text;
  }

  // A click on a check box where the server shows it; true once it has changed.
  bool Tick(CheckButtonCtrlEx* box) {
    const int before = box->IsChecked();
    const POINT at = CentreOf(box);
    input_.Click(at.x, at.y);
    return Pump([&] { return box->IsChecked() != before && GetCapture() == nullptr; });
  }

  // Drags the dialog by its face from a client point by (dx, dy): pressed there, the pointer
  // moves to the end, going a pixel back and forth there until the window follows it (moves
  // made before the dialog took the press start no drag), then is let go where it ends.
  bool Drag(POINT from, int dx, int dy) {
    POINT start;
    if (!ServerPlace(&start)) return false;
    const POINT press = OnScreen(from);
    input_.ButtonDown(press.x, press.y);
    bool followed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (int i = 0; !followed && std::chrono::steady_clock::now() < end; ++i) {
      const int wiggle = i % 2;
      input_.MoveTo(press.x + dx + wiggle, press.y + dy);
      followed = Pump(
          [&] {
            POINT at;
            return ServerPlace(&at) && at.x == start.x + dx + wiggle && at.y == start.y + dy;
          },
          500);
    }
    input_.MoveTo(press.x + dx, press.y + dy);
    input_.ButtonUp(press.x + dx, press.y + dy);
    return followed;
  }

  TempHome home_;
  PrivateXServer server_{kScreenWidth, GetParam().screenHeight};  // before the input: it sets DISPLAY
  XTestInput input_;
  testsupport::X11Client user_;
  std::unique_ptr<WindowManager> manager_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  HWND hwnd_ = nullptr;
  std::string title_;
  ::Window xid_ = 0;
};

// Custom grows the dialog from 405 to 580 pixels. Where it fits, it is moved up to stay wholly on
// the screen (by the manager, or by the layer); where it does not, its top (the caption) stays on
// the screen's top. Either way the layer holds the place the server shows, and the size limits
// hold the dialog to the size it has once the manager has answered (metacity gives a dialog
// taller than the screen the screen's height). Where it fits, "Start ... when installation
// finishes", clicked where the server shows it, ticks; a drag moves the dialog from where it is;
// "Create a desktop shortcut", clicked there, ticks too, and the path field keeps no caret. Where
// it does not, the licence's check box, on the screen, ticks.
TEST_P(SmallScreenX11Test, TheGrownDialogStaysOnTheScreenHeldToItsSizeAndTakesClicksWhereItIs) {
  SetupDlg& d = *dialog_;
  RECT rect;
  GetWindowRect(hwnd_, &rect);
  const int width = rect.right - rect.left, narrow = rect.bottom - rect.top;
  ASSERT_EQ(narrow, 405);
  const int screenHeight = GetParam().screenHeight;
  const POINT centred{(kScreenWidth - width) / 2, (screenHeight - narrow) / 2};
  POINT shown{};
  ASSERT_TRUE(Pump([&] { return ShownAt(centred, narrow) && ShownAsDrawn(RECT{200, 150, 400, 250}); }))
      << "the dialog is not shown centred (the server shows it at " << (ServerPlace(&shown), shown.x) << ","
      << shown.y << ")";
  if (const POINT first = GetParam().dragFirst; first.x || first.y) {
    ASSERT_TRUE(Drag(POINT{310, 20}, first.x, first.y)) << "the dialog does not follow the pointer";
    ASSERT_TRUE(Pump([&] {
      return ShownAt(POINT{centred.x + first.x, centred.y + first.y}, narrow) && GetCapture() == nullptr;
    }));
  }

  const POINT custom = CentreOf(d.m_pChkOptions);
  input_.Click(custom.x, custom.y);
  const int tall = narrow + 175;
  const int top = GetParam().panel;
  const bool fits = tall <= screenHeight - top;
  POINT moved{};
  SIZE size{};
  EXPECT_TRUE(Pump([&] {
    RECT layer;
    return d.m_pBtnBrowse->IsVisible() && ServerPlace(&moved, &size) && size.cy > narrow && GetWindowRect(hwnd_, &layer) &&
           layer.left == moved.x && layer.top == moved.y && ShownAsDrawn(d.m_pChkAgree->GetRect().GetRect());
  })) << "the layer holds another place than the server's";
  EXPECT_TRUE(Pump([&] { return ServerPlace(&moved, &size) && HeldTo(size); }))
      << "at " << size.cx << "x" << size.cy << ": " << Limits();
  if (!fits) {
    // The caption on the screen, at the top of what the panel leaves.
    EXPECT_EQ(moved.y, top);
    EXPECT_LE(size.cy, tall);
    EXPECT_TRUE(Tick(d.m_pChkAgree)) << "the click on the licence's check box ticked nothing";
    return;
  }
  // Wholly on the screen.
  EXPECT_EQ(size.cy, tall);
  EXPECT_GE(moved.y, 0);
  EXPECT_LE(moved.y + tall, screenHeight);

  EXPECT_TRUE(Tick(d.m_pChkRunAfterInstall)) << "the click on \"Start ...\" ticked nothing";

  // By its face, clear of every control, up and to the left: still on the screen.
  const POINT dragged{moved.x - 150, moved.y - 10};
  ASSERT_GE(dragged.y, 0);
  EXPECT_TRUE(Drag(POINT{310, 20}, -150, -10)) << "the dialog does not follow the pointer";
  EXPECT_TRUE(Pump([&] { return ShownAt(dragged, tall) && GetCapture() == nullptr; })) << "the dialog ended elsewhere";

  EXPECT_TRUE(Tick(d.m_pChkDesktopIcon)) << "the click on \"Create a desktop shortcut\" ticked nothing";
  EXPECT_NE(GetFocus(), d.m_hEditPath) << "the click went to the path field";
}

INSTANTIATE_TEST_SUITE_P(
    WindowManagers, SmallScreenX11Test,
    ::testing::Values(Scene{std::nullopt, 600, POINT{0, 0}}, Scene{WindowManager::Kind::Openbox, 600, POINT{0, 0}},
                      Scene{WindowManager::Kind::Metacity, 600, POINT{0, 0}}, Scene{std::nullopt, 768, POINT{100, 50}},
                      Scene{WindowManager::Kind::Openbox, 768, POINT{100, 50}},
                      Scene{WindowManager::Kind::Metacity, 768, POINT{100, 50}}, Scene{std::nullopt, 480, POINT{0, 0}},
                      Scene{WindowManager::Kind::Openbox, 480, POINT{0, 0}},
                      Scene{WindowManager::Kind::Metacity, 480, POINT{0, 0}},
                      Scene{WindowManager::Kind::Openbox, 600, POINT{0, 0}, 40},
                      Scene{WindowManager::Kind::Metacity, 600, POINT{0, 0}, 40}),
    [](const ::testing::TestParamInfo<Scene>& info) {
      const Scene& scene = info.param;
      return WindowManager::CaseName(scene.manager) + "On" + std::to_string(scene.screenHeight) +
             (scene.dragFirst.x || scene.dragFirst.y ? "AfterADrag" : "") + (scene.panel ? "BelowAPanel" : "");
    });

}  // namespace
