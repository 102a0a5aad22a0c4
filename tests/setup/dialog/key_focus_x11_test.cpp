// The setup dialog's keyboard focus as a user meets it, with real pointer and key events on an X
// server of the test's own (Xvfb and XTEST; skipped without them) and another client as the
// user's other programs:
// - a click on a drawn control of the tab order gives it the focus (the path field loses its
//   caret), so Space acts there; its dotted frame waits for a key;
// - Tab into the path field selects its whole text, a click does not;
// - the frame and the caret go while another program has the keyboard, and come back;
// - a box's owner clicked after another program had the keyboard hands the focus to the box,
//   without a window manager and under openbox, so Escape and Enter still answer it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/skin_message_box.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"
#include "tests/support/window_pixels.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

// The Install button's first step: the path in the field is checked (one that cannot be
// installed to is refused with the skinned box), and the presses are counted; nothing starts.
class CountingInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg& dialog) override {
    ++presses;
    return validate && dialog.ValidateInstall() ? 1 : 0;
  }
  std::atomic<int> presses{0};
  bool validate = false;
};

// The skinned box that is up, as the dialog's thread sees it (its window, null when none): a
// timer of the dialog's thread, which keeps ticking inside the box's modal loop, publishes it
// for the user's thread.
std::atomic<HWND> g_shownBox{nullptr};

void WatchBox(HWND, UINT, UINT_PTR, DWORD) {
  SkinMessageBox* box = SkinMessageBox::s_pBox;
  g_shownBox = box && box->m_hWnd && IsWindowVisible(box->m_hWnd) ? box->m_hWnd : nullptr;
}

class KeyFocusX11Test : public X11DialogTest {
 protected:
  std::unique_ptr<IInstallPress> MakeInstallPress() override {
    auto press = std::make_unique<CountingInstallPress>();
    press_ = press.get();
    return press;
  }
  void SetUp() override {
    X11DialogTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(user_.Ok());
    title_ = WideToMultiByte(CP_UTF8, GetWindowTextString(hwnd_));
    g_shownBox = nullptr;
    SetTimer(hwnd_, kWatchTimer, 10, &WatchBox);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) KillTimer(hwnd_, kWatchTimer);
    X11DialogTest::TearDown();
  }
  static constexpr UINT_PTR kWatchTimer = 0x4B46;

  // Serves the dialog on this thread, its dialog manager's keys included, until done or 15 s.
  bool Pump(const std::function<bool()>& done, int limitMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(hwnd_, &msg)) DispatchMessageW(&msg);
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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

  // The dialog's pixels in a rectangle as the layer holds them, and as the server shows them.
  std::vector<uint32_t> Own(const RECT& r) { return testsupport::WindowPixelsIn(hwnd_, r); }
  std::vector<uint32_t> Shown(const RECT& r) {
    if (!xid_) xid_ = user_.FindWindow(title_);
    return xid_ ? user_.Pixels(xid_, r.left, r.top, r.right - r.left, r.bottom - r.top) : std::vector<uint32_t>{};
  }
  bool ShownAsDrawn(const RECT& r) {
    const std::vector<uint32_t> own = Own(r);
    return !own.empty() && Shown(r) == own;
  }

  // The dialog is on the server with the display's focus, the pointer off it.
  bool DialogShown() {
    input_.MoveTo(2, 2);
    return Pump([&] {
      xid_ = user_.FindWindow(title_);
      return xid_ && user_.FocusedWindow() == xid_ && ShownAsDrawn(RECT{200, 150, 400, 250});
    });
  }
  // Clicks Custom and waits until the options panel is on the server.
  bool OpenOptions() {
    const POINT custom = ScreenCentre(hwnd_, dialog_->m_pChkOptions);
    input_.Click(custom.x, custom.y);
    return Pump([&] {
      return dialog_->m_pBtnBrowse->IsVisible() && GetCapture() == nullptr &&
             ShownAsDrawn(dialog_->m_pChkRunAfterInstall->GetRect().GetRect()) &&
             ShownAsDrawn(dialog_->m_pBtnBrowse->GetRect().GetRect());
    });
  }
  // A click on a control, over once the dialog has let the pointer go (a press before would
  // still be the dialog's).
  bool Click(CommonCtrl* control) {
    const POINT at = ScreenCentre(hwnd_, control);
    input_.ButtonDown(at.x, at.y);
    if (!Pump([&] { return GetCapture() != nullptr; })) return false;
    input_.ButtonUp(at.x, at.y);
    return Pump([&] { return GetCapture() == nullptr; });
  }
  // A click in the path field, 100 pixels in, over once the field has let the pointer go.
  bool ClickField() {
    const RECT box = dialog_->m_rcEditPath;
    POINT at{box.left + 100, (box.top + box.bottom) / 2};
    ClientToScreen(hwnd_, &at);
    input_.ButtonDown(at.x, at.y);
    if (!Pump([&] { return GetCapture() != nullptr; })) return false;
    input_.ButtonUp(at.x, at.y);
    return Pump([&] { return GetCapture() == nullptr; });
  }
  bool FieldShows(bool caret) {
    return testsupport::FieldShowsText(dialog_->m_hEditPath, GetWindowTextString(dialog_->m_hEditPath), caret);
  }
  LRESULT Selection() { return SendMessageW(dialog_->m_hEditPath, EM_GETSEL, 0, 0); }
  LRESULT All() { return MAKELPARAM(0, static_cast<int>(GetWindowTextString(dialog_->m_hEditPath).size())); }

  testsupport::X11Client user_;
  CountingInstallPress* press_ = nullptr;
  std::string title_;
  ::Window xid_ = 0;
};

// Tab brings the focus to Install; a click on "Start ... when installation finishes" takes it
// (the frame moves with it, a key having been used), so the Space pressed next ticks the box
// again, and the install does not start.
TEST_F(KeyFocusX11Test, AClickOnACheckBoxTakesTheFocusFromInstall) {
  SetupDlg& d = *dialog_;
  ASSERT_TRUE(DialogShown());
  ASSERT_TRUE(OpenOptions());
  // Custom took the focus with its click, without a frame.
  EXPECT_EQ(d.m_keyFocus.Focused(), d.m_pChkOptions);
  EXPECT_FALSE(d.m_pChkOptions->IsFocused());
  input_.Chord(XTestInput::Modifier::Shift, XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return d.m_pBtnInstall->IsFocused(); }));

  CheckButtonCtrlEx* run = d.m_pChkRunAfterInstall;
  const int checked = run->IsChecked();
  ASSERT_TRUE(Click(run));
  ASSERT_TRUE(Pump([&] { return run->IsChecked() != checked; }));
  EXPECT_TRUE(Pump([&] { return run->IsFocused() && !d.m_pBtnInstall->IsFocused(); }));
  input_.Type(" ");
  EXPECT_TRUE(Pump([&] { return run->IsChecked() == checked; })) << "Space did not tick the box";
  Pump([] { return false; }, 300);
  EXPECT_EQ(press_->presses, 0) << "Space started the install";
  EXPECT_TRUE(run->IsFocused());
}

// The caret in the path field; a click on a check box takes the focus and the caret goes (no
// frame yet: no key was used); Space ticks the box and types nothing into the path, and shows
// the frame from then on.
TEST_F(KeyFocusX11Test, AClickOnACheckBoxTakesTheCaretFromThePathField) {
  SetupDlg& d = *dialog_;
  ASSERT_TRUE(DialogShown());
  ASSERT_TRUE(OpenOptions());
  const std::wstring path = GetWindowTextString(d.m_hEditPath);
  ASSERT_TRUE(ClickField());
  ASSERT_TRUE(Pump([&] { return GetFocus() == d.m_hEditPath && FieldShows(true); }));

  CheckButtonCtrlEx* run = d.m_pChkRunAfterInstall;
  const int checked = run->IsChecked();
  ASSERT_TRUE(Click(run));
  ASSERT_TRUE(Pump([&] { return run->IsChecked() != checked; }));
  EXPECT_TRUE(Pump([&] { return GetFocus() == hwnd_ && d.m_keyFocus.Focused() == run && FieldShows(false); }))
      << "the field keeps the caret";
  EXPECT_FALSE(run->IsFocused()) << "a frame without a key";
  input_.Type(" ");
  EXPECT_TRUE(Pump([&] { return run->IsChecked() == checked; })) << "Space did not tick the box";
  EXPECT_TRUE(Pump([&] { return run->IsFocused(); })) << "no frame after a key";
  EXPECT_EQ(GetWindowTextString(d.m_hEditPath), path) << "Space typed into the path";
  EXPECT_EQ(press_->presses, 0);
}

// Tab into the path field selects its whole text, from either side; a click puts the caret
// where it falls.
TEST_F(KeyFocusX11Test, TabIntoThePathFieldSelectsItsWholeTextAClickDoesNot) {
  SetupDlg& d = *dialog_;
  ASSERT_TRUE(DialogShown());
  ASSERT_TRUE(OpenOptions());
  // From Custom: the licence's check box and link, then the field.
  for (int i = 0; i < 3; ++i) input_.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return GetFocus() == d.m_hEditPath; }));
  EXPECT_TRUE(Pump([&] { return Selection() == All(); }));
  ASSERT_TRUE(ClickField());
  EXPECT_TRUE(Pump([&] { return LOWORD(static_cast<uintptr_t>(Selection())) == HIWORD(static_cast<uintptr_t>(Selection())); }))
      << "a click kept the selection";
  input_.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return d.m_pBtnBrowse->IsFocused(); }));
  EXPECT_TRUE(FieldShows(false));
  input_.Chord(XTestInput::Modifier::Shift, XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return GetFocus() == d.m_hEditPath; }));
  EXPECT_TRUE(Pump([&] { return Selection() == All(); }));
}

// The frame on Browse, then the caret in the field, go from the server's pixels while another
// program has the keyboard, and come back with it.
TEST_F(KeyFocusX11Test, TheFrameAndTheCaretGoWhileAnotherProgramHasTheKeyboard) {
  SetupDlg& d = *dialog_;
  ASSERT_TRUE(DialogShown());
  ASSERT_TRUE(OpenOptions());
  const ::Window other = user_.MakeWindow(1000, 850, 200, 150);
  // From Custom: the licence's check box and link, the field, then Browse.
  for (int i = 0; i < 4; ++i) input_.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return d.m_pBtnBrowse->IsFocused(); }));
  const RECT browse = d.m_pBtnBrowse->GetRect().GetRect();
  std::vector<uint32_t> framed;
  ASSERT_TRUE(Pump([&] {
    framed = Own(browse);
    return Shown(browse) == framed;
  }));

  user_.TakeFocus(other);
  std::vector<uint32_t> shown;
  EXPECT_TRUE(Pump([&] {
    shown = Shown(browse);
    return !d.m_pBtnBrowse->IsFocused() && shown != framed && shown == Own(browse);
  })) << "the frame stays";
  user_.TakeFocus(xid_);
  EXPECT_TRUE(Pump([&] { return d.m_pBtnBrowse->IsFocused() && Shown(browse) == framed; })) << "no frame again";

  ASSERT_TRUE(ClickField());
  ASSERT_TRUE(Pump([&] { return GetFocus() == d.m_hEditPath && FieldShows(true); }));
  const RECT field = d.m_rcEditPath;
  EXPECT_TRUE(Pump([&] { return ShownAsDrawn(field) && !d.m_pBtnBrowse->IsFocused(); }));
  const std::vector<uint32_t> withCaret = Own(field);
  user_.TakeFocus(other);
  EXPECT_TRUE(Pump([&] { return FieldShows(false) && ShownAsDrawn(field); })) << "the caret stays";
  EXPECT_NE(Shown(field), withCaret);
  user_.TakeFocus(xid_);
  EXPECT_TRUE(Pump([&] { return GetFocus() == d.m_hEditPath && FieldShows(true) && Shown(field) == withCaret; }))
      << "no caret again";
}

// A path that cannot be installed to: Install opens the skinned box that refuses it. Another
// program takes the keyboard; a click on the dialog (disabled under the box) gives the focus
// back to the box, so Escape, then on a second try Enter, still answer it.
class KeyFocusHandOverX11Test : public KeyFocusX11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(KeyFocusHandOverX11Test, AClickOnTheDialogUnderABoxGivesTheBoxTheKeyboard) {
  std::unique_ptr<WindowManager> manager;
  if (GetParam()) {
    manager = std::make_unique<WindowManager>();
    if (!manager->Ok()) return SkipForWantOf(manager->Error());
  }
  SetupDlg& d = *dialog_;
  press_->validate = true;
  ShowWindow(hwnd_, SW_HIDE);  // shown again under the manager, which frames it
  ShowWindow(hwnd_, SW_SHOW);
  AsTheUser([&] {
    if (!FolderBrowserDriver::Until([&] {
          xid_ = user_.FindWindow(title_);
          return xid_ && user_.FocusedWindow() == xid_;
        })) {
      return ADD_FAILURE() << "the dialog is not shown";
    }
    const ::Window other = user_.MakeWindow(1000, 850, 200, 150);
    RECT dialogRect;
    GetWindowRect(hwnd_, &dialogRect);
    for (XTestInput::Key key : {XTestInput::Key::Escape, XTestInput::Key::Return}) {
      SCOPED_TRACE(key == XTestInput::Key::Escape ? "Escape" : "Enter");
      const int before = press_->presses;
      SetWindowTextW(d.m_hEditPath, L"not/absolute");  // the refusal puts the last good path back
      const POINT install = ScreenCentre(hwnd_, d.m_pBtnInstall);
      input_.Click(install.x, install.y);
      ::Window box = 0;
      if (!FolderBrowserDriver::Until([&] {
            const HWND boxHwnd = g_shownBox;
            box = boxHwnd ? user_.FindWindow(WideToMultiByte(CP_UTF8, GetWindowTextString(boxHwnd))) : 0;
            return press_->presses > before && box && user_.FocusedWindow() == box &&
                   (!manager || user_.ActiveWindow() == box);
          })) {
        return ADD_FAILURE() << "no box";
      }
      EXPECT_EQ(user_.Atoms(box, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
      EXPECT_EQ(user_.Atoms(box, "_NET_WM_STATE"),
                (std::vector<std::string>{"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"}));
      EXPECT_EQ(user_.TransientFor(box), xid_);
      // Another program takes the keyboard, and keeps it (a window manager may still give the
      // new box the focus a moment later, as it does new windows: the user activates the
      // other program again).
      auto otherHasIt = [&] {
        if (user_.FocusedWindow() != other) user_.TakeFocus(other);
        return user_.FocusedWindow() == other && (!manager || user_.ActiveWindow() == other) && GetFocus() == nullptr;
      };
      EXPECT_TRUE(FolderBrowserDriver::Until([&] {
        if (!otherHasIt()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return otherHasIt();
      }));
      // A click on the dialog's lower left corner, away from the box.
      input_.Click(dialogRect.left + 20, dialogRect.bottom - 20);
      EXPECT_TRUE(FolderBrowserDriver::Until([&] { return user_.FocusedWindow() == box; }))
          << "the display's focus is elsewhere";
      input_.Press(key);
      EXPECT_TRUE(FolderBrowserDriver::Until([&] { return !SkinMessageBox::s_pBox && IsWindowEnabled(hwnd_); }))
          << "the key did not reach the box";
      EXPECT_TRUE(IsWindowVisible(hwnd_));
    }
  });
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyFocusHandOverX11Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

}  // namespace
