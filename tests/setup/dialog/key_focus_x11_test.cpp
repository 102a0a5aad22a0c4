// The setup dialog's keyboard focus as a user meets it, with real pointer and key events on an X
// server of the test's own (Xvfb and XTEST; skipped without them) and another client as the
// user's other programs:
// - a click on a drawn control of the tab order gives it the focus (the path field loses its
//   caret), so Space acts there; its dotted frame waits for a key;
// - Tab into the path field selects its whole text, a click does not;
// - the frame and the caret go while another program has the keyboard, and come back;
// - a box's owner clicked after another program had the keyboard hands the focus to the box,
//   without a window manager and under openbox and metacity, so Escape and Enter still answer it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
#include "tests/support/all_of.h"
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
      // After a failed step no box is left up, so the dialog's thread comes back: Escape
      // first, then, when the keys go elsewhere, a close sent to the box.
      const auto start = std::chrono::steady_clock::now();
      FolderBrowserDriver::Until(
          [&] {
            if (!SkinMessageBox::s_pBox) return true;
            if (std::chrono::steady_clock::now() - start < std::chrono::seconds(6)) {
              input_.Press(XTestInput::Key::Escape);
            } else if (HWND box = g_shownBox) {
              PostMessageW(box, WM_CLOSE, 0, 0);
            }
            return FolderBrowserDriver::Until([] { return !SkinMessageBox::s_pBox; }, 2000);
          },
          30000);
      finished = true;
    });
    Pump([&] { return finished.load(); }, 600000);
    user.join();
  }

  // A point of the dialog on the screen (pointOf: from the layer's place of the dialog), once the
  // layer holds the dialog where the server shows it, and the server shows the dialog at the
  // point. The layer learns where a window manager put the dialog a moment after the server
  // shows it (openbox frames it at the screen's corner first): a point from before then, or a
  // point another window covers, misses the dialog. False when that does not come in 15 s.
  bool ShownAt(const std::function<POINT()>& pointOf, POINT* at) {
    return FolderBrowserDriver::Until([&] {
      RECT held;
      int x = 0, y = 0;
      if (!GetWindowRect(hwnd_, &held) || !user_.Place(xid_, &x, &y) || held.left != x || held.top != y) return false;
      *at = pointOf();
      return user_.WindowAt(at->x, at->y) == xid_;
    });
  }

  // Where the layer holds the dialog and where the server shows it, for a failure's message.
  std::string Places() {
    RECT held{};
    GetWindowRect(hwnd_, &held);
    int x = -1, y = -1;
    user_.Place(xid_, &x, &y);
    return " (the layer holds the dialog at " + std::to_string(held.left) + "," + std::to_string(held.top) +
           ", the server shows it at " + std::to_string(x) + "," + std::to_string(y) + ")";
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

  // The dialog is on the server with the display's focus, the pointer off it; else what it lacks.
  ::testing::AssertionResult DialogShown() {
    input_.MoveTo(2, 2);
    const testsupport::AllOf shown{
        {"the dialog is on the server", [&] { return (xid_ = user_.FindWindow(title_)) != 0; }},
        {"the dialog has the display's focus", [&] { return user_.FocusedWindow() == xid_; }},
        {"the server shows the dialog as drawn", [&] { return ShownAsDrawn(RECT{200, 150, 400, 250}); }}};
    if (Pump(shown)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown.Missing();
  }
  // Clicks Custom and waits until the options panel is on the server; else says what it lacks.
  ::testing::AssertionResult OpenOptions() {
    const POINT custom = ScreenCentre(hwnd_, dialog_->m_pChkOptions);
    input_.Click(custom.x, custom.y);
    const testsupport::AllOf open{
        {"the options panel is open", [&] { return dialog_->m_pBtnBrowse->IsVisible(); }},
        {"the dialog has let the pointer go", [] { return GetCapture() == nullptr; }},
        {"the server shows the run-after check box as drawn",
         [&] { return ShownAsDrawn(dialog_->m_pChkRunAfterInstall->GetRect().GetRect()); }},
        {"the server shows Browse as drawn", [&] { return ShownAsDrawn(dialog_->m_pBtnBrowse->GetRect().GetRect()); }}};
    if (Pump(open)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << open.Missing();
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
  const testsupport::AllOf moved{{"the check box shows the focus", [&] { return run->IsFocused(); }},
                                 {"Install shows the focus no more", [&] { return !d.m_pBtnInstall->IsFocused(); }}};
  EXPECT_TRUE(Pump(moved)) << moved.Missing();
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
  const testsupport::AllOf inField{{"the field has the focus", [&] { return GetFocus() == d.m_hEditPath; }},
                                   {"the field draws its caret", [&] { return FieldShows(true); }}};
  ASSERT_TRUE(Pump(inField)) << inField.Missing();

  CheckButtonCtrlEx* run = d.m_pChkRunAfterInstall;
  const int checked = run->IsChecked();
  ASSERT_TRUE(Click(run));
  ASSERT_TRUE(Pump([&] { return run->IsChecked() != checked; }));
  const testsupport::AllOf onTheBox{{"the dialog has the focus", [&] { return GetFocus() == hwnd_; }},
                                    {"the check box has the dialog's focus", [&] { return d.m_keyFocus.Focused() == run; }},
                                    {"the field has taken its caret away", [&] { return FieldShows(false); }}};
  EXPECT_TRUE(Pump(onTheBox)) << onTheBox.Missing();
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
  const testsupport::AllOf frameGone{
      {"Browse shows the focus no more", [&] { return !d.m_pBtnBrowse->IsFocused(); }},
      {"the server shows Browse without its frame",
       [&] {
         shown = Shown(browse);
         return shown != framed;
       }},
      {"the server shows Browse as drawn", [&] { return shown == Own(browse); }}};
  EXPECT_TRUE(Pump(frameGone)) << "the frame stays: " << frameGone.Missing();
  user_.TakeFocus(xid_);
  const testsupport::AllOf frameBack{{"Browse shows the focus", [&] { return d.m_pBtnBrowse->IsFocused(); }},
                                     {"the server shows the frame", [&] { return Shown(browse) == framed; }}};
  EXPECT_TRUE(Pump(frameBack)) << "no frame again: " << frameBack.Missing();

  ASSERT_TRUE(ClickField());
  const testsupport::AllOf inField{{"the field has the focus", [&] { return GetFocus() == d.m_hEditPath; }},
                                   {"the field draws its caret", [&] { return FieldShows(true); }}};
  ASSERT_TRUE(Pump(inField)) << inField.Missing();
  const RECT field = d.m_rcEditPath;
  const testsupport::AllOf caretShown{{"the server shows the field as drawn", [&] { return ShownAsDrawn(field); }},
                                      {"Browse shows the focus no more", [&] { return !d.m_pBtnBrowse->IsFocused(); }}};
  EXPECT_TRUE(Pump(caretShown)) << caretShown.Missing();
  const std::vector<uint32_t> withCaret = Own(field);
  user_.TakeFocus(other);
  const testsupport::AllOf caretGone{{"the field has taken its caret away", [&] { return FieldShows(false); }},
                                     {"the server shows the field as drawn", [&] { return ShownAsDrawn(field); }}};
  EXPECT_TRUE(Pump(caretGone)) << "the caret stays: " << caretGone.Missing();
  EXPECT_NE(Shown(field), withCaret);
  user_.TakeFocus(xid_);
  const testsupport::AllOf caretBack{{"the field has the focus", [&] { return GetFocus() == d.m_hEditPath; }},
                                     {"the field draws its caret", [&] { return FieldShows(true); }},
                                     {"the server shows the caret", [&] { return Shown(field) == withCaret; }}};
  EXPECT_TRUE(Pump(caretBack)) << "no caret again: " << caretBack.Missing();
}

// A path that cannot be installed to: Install opens the skinned box that refuses it. Another
// program takes the keyboard; a click on the dialog (disabled under the box) gives the focus
// back to the box, so Escape, then on a second try Enter, still answer it. Without a window
// manager, under openbox and under metacity.
class KeyFocusHandOverX11Test : public KeyFocusX11Test,
                                public ::testing::WithParamInterface<std::optional<WindowManager::Kind>> {};

TEST_P(KeyFocusHandOverX11Test, AClickOnTheDialogUnderABoxGivesTheBoxTheKeyboard) {
  std::unique_ptr<WindowManager> manager;
  if (GetParam()) {
    manager = std::make_unique<WindowManager>(*GetParam());
    if (!manager->Ok()) return SkipForWantOf(manager->Error());
  }
  SetupDlg& d = *dialog_;
  press_->validate = true;
  ShowWindow(hwnd_, SW_HIDE);  // shown again under the manager, which frames it
  ShowWindow(hwnd_, SW_SHOW);
  AsTheUser([&] {
    const testsupport::AllOf dialogShown{
        {"the dialog is on the server", [&] { return (xid_ = user_.FindWindow(title_)) != 0; }},
        {"the dialog has the display's focus", [&] { return user_.FocusedWindow() == xid_; }}};
    if (!FolderBrowserDriver::Until(dialogShown)) return ADD_FAILURE() << dialogShown.Missing();
    // Unframed under metacity: its new frame for a framed one may come just after the click
    // below and take the keyboard back to it (see X11Client::Frame).
    const ::Window other =
        user_.MakeWindow(1000, 850, 200, 150,
                         GetParam() == WindowManager::Kind::Metacity ? testsupport::X11Client::Frame::Unframed
                                                                     : testsupport::X11Client::Frame::Framed);
    for (XTestInput::Key key : {XTestInput::Key::Escape, XTestInput::Key::Return}) {
      SCOPED_TRACE(key == XTestInput::Key::Escape ? "Escape" : "Enter");
      const int before = press_->presses;
      SetWindowTextW(d.m_hEditPath, L"not/absolute");  // the refusal puts the last good path back
      // Clicked once the server shows the dialog there: a window manager that frames it anew
      // (it was shown again above) may show it a moment after it has the focus.
      POINT install{};
      EXPECT_TRUE(ShownAt([&] { return ScreenCentre(hwnd_, d.m_pBtnInstall); }, &install))
          << "the server does not show the dialog at Install" << Places();
      input_.Click(install.x, install.y);
      // Each box is found by its title once the one before has left the server (see below).
      ::Window box = 0;
      const testsupport::AllOf boxShown{
          {"Install was pressed", [&] { return press_->presses > before; }},
          {"the box is up", [&] { return g_shownBox.load() != nullptr; }},
          {"the box is on the server",
           [&] {
             const HWND boxHwnd = g_shownBox;
             box = boxHwnd ? user_.FindWindow(WideToMultiByte(CP_UTF8, GetWindowTextString(boxHwnd))) : 0;
             return box != 0;
           }},
          {"the box has the display's focus", [&] { return user_.FocusedWindow() == box; }},
          {"the window manager calls the box active", [&] { return !manager || user_.ActiveWindow() == box; }}};
      if (!FolderBrowserDriver::Until(boxShown)) return ADD_FAILURE() << "no box: " << boxShown.Missing();
      EXPECT_EQ(user_.Atoms(box, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
      // A window manager adds states of its own once the box is mapped (metacity: focused);
      // modal and out of the task bar are the box's.
      const std::vector<std::string> state = user_.Atoms(box, "_NET_WM_STATE");
      for (const char* own : {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"}) {
        EXPECT_NE(std::find(state.begin(), state.end(), own), state.end()) << own << " " << ::testing::PrintToString(state);
      }
      EXPECT_EQ(user_.TransientFor(box), xid_);
      // Another program takes the keyboard, and keeps it (a window manager may still give the
      // new box the focus a moment later, as it does new windows: the user activates the
      // other program again).
      const testsupport::AllOf otherHasIt{
          {"the other program has the display's focus",
           [&] {
             if (user_.FocusedWindow() != other) user_.TakeFocus(other);
             return user_.FocusedWindow() == other;
           }},
          {"the window manager calls the other program active",
           [&] { return !manager || user_.ActiveWindow() == other; }},
          {"the layer has let go of the focus", [] { return GetFocus() == nullptr; }}};
      EXPECT_TRUE(FolderBrowserDriver::Until([&] {
        if (!otherHasIt()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return otherHasIt();
      })) << otherHasIt.Missing();
      // A click on the dialog's lower left corner, away from the box.
      POINT corner{};
      EXPECT_TRUE(ShownAt(
          [&] {
            RECT dialogRect;
            GetWindowRect(hwnd_, &dialogRect);
            return POINT{dialogRect.left + 20, dialogRect.bottom - 20};
          },
          &corner))
          << "the server does not show the dialog at its corner" << Places();
      input_.Click(corner.x, corner.y);
      EXPECT_TRUE(FolderBrowserDriver::Until([&] { return user_.FocusedWindow() == box; }))
          << "the display's focus is on " << user_.FocusedWindow() << ", not on the box " << box;
      input_.Press(key);
      const testsupport::AllOf answered{{"the box has closed", [] { return !SkinMessageBox::s_pBox; }},
                                        {"the dialog is enabled again", [&] { return IsWindowEnabled(hwnd_) != 0; }}};
      EXPECT_TRUE(FolderBrowserDriver::Until(answered)) << "the key did not reach the box: " << answered.Missing();
      EXPECT_TRUE(IsWindowVisible(hwnd_));
      // The box leaves the server: the next one has the same title.
      EXPECT_TRUE(FolderBrowserDriver::Until([&] { return !user_.IsShown(box); })) << "the box stays on the server";
    }
  });
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyFocusHandOverX11Test,
                         ::testing::Values(std::nullopt, WindowManager::Kind::Openbox, WindowManager::Kind::Metacity),
                         [](const auto& info) { return WindowManager::CaseName(info.param); });

}  // namespace
