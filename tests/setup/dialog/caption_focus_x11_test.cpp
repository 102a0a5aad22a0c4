// The setup dialog's caption buttons (close and minimise) as a user meets them, with real
// pointer and key events on an X server of the test's own (Xvfb and XTEST; skipped without
// them), without a window manager, under openbox and under metacity: they are the window's
// buttons, not the dialog's controls, so a press on them leaves the focus where it was. With the
// caret in the path field, close answered No, and minimise then a restore, give the caret back
// to the field: the letters typed land there, and Enter installs rather than asking again to
// close or minimising again. Every window is found by its own X id.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/window.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/skin_message_box.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/message_pump.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/window_manager.h"
#include "tests/support/window_pixels.h"
#include "tests/support/x11_client.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x_test_input.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

enum class Manager { Without, Openbox, Metacity };

// Install's first step only counts the presses; nothing starts.
class CountingInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg&) override {
    ++presses;
    return 0;
  }
  std::atomic<int> presses{0};
};

// The skinned box that is up, as the dialog's thread sees it (its window, null when none): a
// timer of the dialog's thread, which keeps ticking inside the box's modal loop, publishes it
// for the user's thread.
std::atomic<HWND> g_shownBox{nullptr};

void WatchBox(HWND, UINT, UINT_PTR, DWORD) {
  SkinMessageBox* box = SkinMessageBox::s_pBox;
  g_shownBox = box && box->m_hWnd && IsWindowVisible(box->m_hWnd) ? box->m_hWnd : nullptr;
}

class CaptionFocusX11Test : public X11DialogTest, public ::testing::WithParamInterface<Manager> {
 protected:
  std::unique_ptr<IInstallPress> MakeInstallPress() override {
    auto press = std::make_unique<CountingInstallPress>();
    press_ = press.get();
    return press;
  }
  void SetUp() override {
    // The window manager runs before the dialog comes, as on a desktop.
    if (GetParam() != Manager::Without) {
      manager_ = std::make_unique<WindowManager>(GetParam() == Manager::Openbox ? WindowManager::Kind::Openbox
                                                                                : WindowManager::Kind::Metacity);
      if (!manager_->Ok()) return SkipForWantOf(manager_->Error());
    }
    X11DialogTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(user_.Ok());
    ASSERT_TRUE(desktop_.Ok());
    g_shownBox = nullptr;
    SetTimer(hwnd_, kWatchTimer, 10, &WatchBox);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) KillTimer(hwnd_, kWatchTimer);
    X11DialogTest::TearDown();
  }
  static constexpr UINT_PTR kWatchTimer = 0x4346;
  bool Managed() const { return GetParam() != Manager::Without; }

  // Serves the dialog on this thread, its dialog manager's keys included, until done or 15 s.
  bool Pump(const std::function<bool()>& done, int limitMs = 15000) {
    return testsupport::PumpDialogUntil(hwnd_, done, limitMs);
  }
  // Runs the user's steps on a thread of their own while this thread serves the dialog (a box
  // it opens runs its modal loop here).
  void AsTheUser(const std::function<void()>& steps) {
    std::atomic<bool> finished{false};
    std::thread user([&] {
      steps();
      // After a failed step no box is left up, so the dialog's thread comes back.
      for (int i = 0; i < 10 && SkinMessageBox::s_pBox; ++i) {
        if (i < 3) {
          input_.Press(XTestInput::Key::Escape);
        } else if (HWND box = g_shownBox) {
          PostMessageW(box, WM_CLOSE, 0, 0);  // the keys go elsewhere
        }
        FolderBrowserDriver::Until([] { return !SkinMessageBox::s_pBox; }, 2000);
      }
      finished = true;
    });
    Pump([&] { return finished.load(); }, 600000);
    user.join();
  }

  // Whether the display's keyboard is on the window, and the window manager says so.
  bool KeyboardOn(::Window xid) {
    return xid && user_.FocusedWindow() == xid && (!Managed() || user_.ActiveWindow() == xid);
  }
  // For a failure: the dialog's window, whether the server shows it, its user time, and where X's
  // focus and the manager's active window are.
  std::string WhereTheKeyboardIs() {
    const ::Window xid = static_cast<::Window>(GetNativeWindow(hwnd_));
    unsigned long time = 0;
    const bool timed = desktop_.UserTime(xid, &time);
    return "dialog " + std::to_string(xid) + (desktop_.Shown(xid) ? " shown" : " not shown") + ", user time " +
           (timed ? std::to_string(time) : std::string("none")) + "; X's focus on " +
           std::to_string(user_.FocusedWindow()) + ", active window " + std::to_string(user_.ActiveWindow());
  }
  // The dialog's X window, once the server shows it with the keyboard; 0 when it never does.
  ::Window DialogWithKeyboard() {
    input_.MoveTo(2, 2);
    ::Window xid = 0;
    Pump([&] {
      xid = static_cast<::Window>(GetNativeWindow(hwnd_));
      return desktop_.Shown(xid) && KeyboardOn(xid);
    });
    return KeyboardOn(xid) ? xid : 0;
  }
  // A click on a control, over once the dialog has let the pointer go (a press before would
  // still be the dialog's). What did not come, or nothing.
  std::string Click(CommonCtrl* control) {
    POINT at{};
    if (!ShownAt([&] { return ScreenCentre(hwnd_, control); }, &at)) return "the server does not show the dialog there";
    input_.ButtonDown(at.x, at.y);
    if (!Pump([&] { return GetCapture() != nullptr; })) return "the press is not held";
    input_.ButtonUp(at.x, at.y);
    if (!Pump([&] { return GetCapture() == nullptr; })) return "the press is not let go";
    return "";
  }
  // Clicks Custom and waits until the options panel shows; then a click in the path field, 100
  // pixels in, puts the caret there. What did not come, or nothing.
  std::string CaretInThePathField() {
    if (const std::string missing = Click(dialog_->m_pChkOptions); !missing.empty()) {
      return "the click on Custom: " + missing;
    }
    // The panel is on the server as drawn before the field is clicked: the window grows for it.
    if (!Pump([&] {
          return dialog_->m_pBtnBrowse->IsVisible() && ShownAsDrawn(dialog_->m_pBtnBrowse->GetRect().GetRect()) &&
                 ShownAsDrawn(dialog_->m_rcEditPath);
        })) {
      return "no options panel on the server";
    }
    POINT at{};
    const bool shown = ShownAt(
        [&] {
          const RECT box = dialog_->m_rcEditPath;
          POINT point{box.left + 100, (box.top + box.bottom) / 2};
          ClientToScreen(hwnd_, &point);
          return point;
        },
        &at);
    if (!shown) return "the server does not show the dialog at the path field";
    input_.ButtonDown(at.x, at.y);
    if (!Pump([&] { return GetCapture() != nullptr; })) return "the field does not hold the press";
    input_.ButtonUp(at.x, at.y);
    if (!Pump([&] { return GetCapture() == nullptr; })) return "the click in the field is not over";
    if (!Pump([&] { return GetFocus() == dialog_->m_hEditPath; })) return "the field has no focus";
    if (!Pump([&] { return FieldShows(true); })) return "the field shows no caret";
    return "";
  }
  // Waits until the layer holds the dialog where the server has it and the server shows the
  // dialog at the point (a window manager frames and moves it a moment after it is shown):
  // only then does a click there reach what the point names. The point, in *at. The point is
  // reckoned from a place of the layer's that held before and after it: openbox frames the
  // window at the screen's corner, shows it and gives it the keyboard, and its notice of the
  // place it then moved the frame to may come while the point is reckoned (from the corner).
  bool ShownAt(const std::function<POINT()>& point, POINT* at) {
    return Pump([&] { return ShownNowAt(hwnd_, point, at); });
  }
  // Whether the server shows the window at the point, reckoned now into *at, and the layer
  // holds it where the server has it (see ShownAt).
  bool ShownNowAt(HWND hwnd, const std::function<POINT()>& point, POINT* at) {
    const ::Window xid = static_cast<::Window>(GetNativeWindow(hwnd));
    int x = 0, y = 0;
    RECT before{}, after{};
    if (!xid || !GetWindowRect(hwnd, &before)) return false;
    *at = point();
    return GetWindowRect(hwnd, &after) && after.left == before.left && after.top == before.top &&
           user_.Place(xid, &x, &y) && before.left == x && before.top == y && user_.WindowAt(at->x, at->y) == xid;
  }
  // Whether the server shows a rectangle of the dialog as the layer holds it.
  bool ShownAsDrawn(const RECT& r) {
    const std::vector<uint32_t> own = testsupport::WindowPixelsIn(hwnd_, r);
    const ::Window xid = static_cast<::Window>(GetNativeWindow(hwnd_));
    return !own.empty() && xid && user_.Pixels(xid, r.left, r.top, r.right - r.left, r.bottom - r.top) == own;
  }
  bool FieldShows(bool caret) {
    return testsupport::FieldShowsText(dialog_->m_hEditPath, GetWindowTextString(dialog_->m_hEditPath), caret);
  }
  std::wstring Path() { return GetWindowTextString(dialog_->m_hEditPath); }
  // From the user's thread: the caret is in the field, two letters typed land there, and Enter
  // installs (a press of Install, counted) with no box.
  void ExpectTheFieldTakesTheKeys(const char* after) {
    SCOPED_TRACE(after);
    EXPECT_TRUE(FolderBrowserDriver::Until([&] { return GetFocus() == dialog_->m_hEditPath && FieldShows(true); }))
        << "no caret in the field";
    const std::wstring before = Path();
    input_.Type("qz");
    EXPECT_TRUE(FolderBrowserDriver::Until([&] { return Path().size() == before.size() + 2; }))
        << "the letters typed are lost";
    EXPECT_NE(Path().find(L"qz"), std::wstring::npos);
    const int presses = press_->presses;
    input_.Press(XTestInput::Key::Return);
    EXPECT_TRUE(FolderBrowserDriver::Until([&] { return press_->presses == presses + 1; }))
        << "Enter did not install" << (SkinMessageBox::s_pBox ? ": it opened a box" : "");
    EXPECT_EQ(SkinMessageBox::s_pBox.load(), nullptr) << "Enter opened a box";
  }

  testsupport::X11Client user_;
  testsupport::X11Desktop desktop_;
  std::unique_ptr<WindowManager> manager_;
  CountingInstallPress* press_ = nullptr;
};

// Close, answered No, then minimise and a restore (a taskbar's request to the window manager;
// without one the window stays up), each with the caret in the path field before.
TEST_P(CaptionFocusX11Test, TheCaptionsButtonsLeaveTheCaretInThePathField) {
  SetupDlg& d = *dialog_;
  const ::Window xid = DialogWithKeyboard();
  ASSERT_NE(xid, 0u) << "the dialog is not shown with the keyboard: " << WhereTheKeyboardIs();
  ASSERT_EQ(CaretInThePathField(), "");
  AsTheUser([&] {
    const POINT close = ScreenCentre(hwnd_, d.m_pBtnClose);
    input_.Click(close.x, close.y);
    ::Window box = 0;
    if (!FolderBrowserDriver::Until([&] {
          box = g_shownBox ? static_cast<::Window>(GetNativeWindow(g_shownBox)) : 0;
          return KeyboardOn(box);
        })) {
      return ADD_FAILURE() << "no box with the keyboard";
    }
    SkinMessageBox* shown = SkinMessageBox::s_pBox;
    ASSERT_NE(shown, nullptr);
    POINT no{};
    if (!FolderBrowserDriver::Until(
            [&] { return ShownNowAt(shown->m_hWnd, [&] { return ScreenCentre(shown->m_hWnd, shown->m_pBtnSecond); }, &no); })) {
      return ADD_FAILURE() << "the server does not show the box at No";
    }
    input_.Click(no.x, no.y);
    if (!FolderBrowserDriver::Until([&] { return !SkinMessageBox::s_pBox && KeyboardOn(xid); })) {
      return ADD_FAILURE() << "the box is still up, or the dialog has no keyboard";
    }
    ExpectTheFieldTakesTheKeys("after close and No");

    const POINT minimise = ScreenCentre(hwnd_, d.m_pBtnMin);
    input_.Click(minimise.x, minimise.y);
    if (!FolderBrowserDriver::Until([&] { return IsIconic(hwnd_) && (!Managed() || !desktop_.Shown(xid)); })) {
      return ADD_FAILURE() << "the window is not minimised";
    }
    if (Managed()) {
      desktop_.Activate(xid);
      if (!FolderBrowserDriver::Until([&] { return desktop_.Shown(xid) && KeyboardOn(xid); })) {
        return ADD_FAILURE() << "the window is not restored with the keyboard";
      }
    }
    ExpectTheFieldTakesTheKeys("after minimise");
  });
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, CaptionFocusX11Test,
                         ::testing::Values(Manager::Without, Manager::Openbox, Manager::Metacity),
                         [](const ::testing::TestParamInfo<Manager>& info) {
                           return info.param == Manager::Without   ? "WithoutWindowManager"
                                  : info.param == Manager::Openbox ? "UnderOpenbox"
                                                                   : "UnderMetacity";
                         });

}  // namespace
