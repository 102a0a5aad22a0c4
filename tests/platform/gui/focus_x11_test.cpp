// The window layer as a good citizen of an X desktop, on an X server of the test's own (Xvfb and
// XTEST; skipped without them), with another client as a user's other programs:
// - the display's keyboard focus going to another client takes the caret and the focus frame
//   away, and its coming back brings them back, in the pixels the server shows;
// - a press gives a button the focus, its frame waiting for a key;
// - every window names its program (WM_CLASS), the main window is a normal one, and boxes and
//   the folder browser are modal dialogs transient for their owner;
// - a box's owner that gets the display's focus (a click on it once another program had the
//   keyboard) hands it to the box, without a window manager and under openbox and metacity.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "tests/support/all_of.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/message_pump.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/window_manager.h"
#include "tests/support/window_pixels.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

constexpr int kButtonId = 10, kEditId = 12;
std::atomic<int> g_buttonClicks{0};

// A dialog with a button and an edit field, both tab stops; it counts the button's clicks.
INT_PTR FieldDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    CreateWindowExW(0, L"button", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 20, 90, 30, hwnd,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(kButtonId)), nullptr, nullptr);
    HWND edit = CreateWindowExW(0, L"edit", L"/opt/Tarvex", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 20, 80,
                                300, 26, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr,
                                nullptr);
    RECT text{4, 5, 296, 23};
    SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));
    return 1;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kButtonId) ++g_buttonClicks;
  return message == WM_COMMAND ? 1 : 0;
}

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class FocusX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    ASSERT_TRUE(user_.Ok());
    RegisterWindowClass(L"FocusX11Plain", PlainProc);
  }
  void TearDown() override {
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    for (HWND top : tops_) {
      if (IsWindow(top)) DestroyWindow(top);
    }
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }

  // Serves this thread's messages, the dialog manager's keys included, until done or 10 s.
  bool Pump(const std::function<bool()>& done, int limitMs = 10000) {
    return testsupport::PumpDialogUntil(dialog_, done, limitMs);
  }

  // Opens the field dialog at (100, 100) and waits until the server shows it with the
  // display's focus; a failure when it never does, saying what it lacks.
  ::testing::AssertionResult OpenFieldDialog(const std::wstring& title) {
    dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(173), nullptr, FieldDialogProc, 0);
    if (!dialog_) return ::testing::AssertionFailure() << "no dialog";
    SetWindowTextW(dialog_, title.c_str());
    MoveWindow(dialog_, 100, 100, 400, 200, 1);
    ShowWindow(dialog_, SW_SHOW);
    xid_ = 0;
    const testsupport::AllOf shown{
        {"the dialog is on the server", [&] { return (xid_ = user_.FindWindow(WideToMultiByte(CP_UTF8, title))) != 0; }},
        {"the dialog has the display's focus", [&] { return user_.FocusedWindow() == xid_; }},
        {"the server shows the dialog as drawn", [&] { return ShownAsDrawn(dialog_, RECT{0, 0, 400, 200}); }}};
    if (Pump(shown)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown.Missing();
  }
  HWND Part(int id) const { return GetDlgItem(dialog_, id); }
  // A plain top-level window at (100, 100), shown; destroyed with the test.
  HWND MakeTop(const wchar_t* title) {
    HWND top = CreateWindowExW(0, L"FocusX11Plain", title, WS_POPUP | WS_VISIBLE, 100, 100, 500, 400, nullptr, nullptr,
                               nullptr, nullptr);
    if (top) tops_.push_back(top);
    return top;
  }

  // A rectangle of a top-level window as the layer holds it, and as the server shows it.
  static std::vector<uint32_t> Own(HWND top, const RECT& r) { return testsupport::WindowPixelsIn(top, r); }
  std::vector<uint32_t> Shown(::Window xid, const RECT& r) {
    return user_.Pixels(xid, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  bool ShownAsDrawn(HWND top, const RECT& r) {
    const std::vector<uint32_t> own = Own(top, r);
    return !own.empty() && Shown(xid_, r) == own;
  }
  // A child's rectangle in its dialog's client coordinates.
  RECT RectOf(HWND child) const {
    RECT at, top;
    GetWindowRect(child, &at);
    GetWindowRect(dialog_, &top);
    return RECT{at.left - top.left, at.top - top.top, at.right - top.left, at.bottom - top.top};
  }
  POINT ScreenCentreOf(HWND child) const {
    RECT at;
    GetWindowRect(child, &at);
    return POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2};
  }

  PrivateXServer server_;  // first: the pointer and the keyboard are the display's
  XTestInput input_;
  testsupport::X11Client user_;
  HWND dialog_ = nullptr;
  ::Window xid_ = 0;
  std::vector<HWND> tops_;
};

// The caret in the field, then the focus frame on the button: each goes from the server's
// pixels while another client has the display's keyboard and comes back with it.
TEST_F(FocusX11Test, TheCaretAndTheFocusFrameGoWhileAnotherClientHasTheKeyboard) {
  ASSERT_TRUE(OpenFieldDialog(L"Lumenix focus test"));
  const HWND edit = Part(kEditId), button = Part(kButtonId);
  const ::Window other = user_.MakeWindow(800, 700, 200, 150);
  const POINT field = ScreenCentreOf(edit);
  input_.Click(field.x, field.y);
  // The click is over once the field has let the pointer go: a press before would be its.
  const testsupport::AllOf clicked{{"the field has the focus", [&] { return GetFocus() == edit; }},
                                   {"the field has let the pointer go", [] { return GetCapture() == nullptr; }}};
  ASSERT_TRUE(Pump(clicked)) << clicked.Missing();
  const RECT fieldRect = RectOf(edit);
  std::vector<uint32_t> withCaret;
  const testsupport::AllOf caretShown{
      {"the field draws its caret", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", true); }},
      {"the server shows the field as drawn",
       [&] {
         withCaret = Own(dialog_, fieldRect);
         return Shown(xid_, fieldRect) == withCaret;
       }}};
  ASSERT_TRUE(Pump(caretShown)) << caretShown.Missing();

  user_.TakeFocus(other);
  EXPECT_TRUE(Pump([&] { return GetFocus() == nullptr; })) << "the layer keeps the focus";
  std::vector<uint32_t> shown;
  const testsupport::AllOf caretGone{
      {"the field has taken its caret away", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false); }},
      {"the server shows the field as drawn",
       [&] {
         shown = Shown(xid_, fieldRect);
         return shown == Own(dialog_, fieldRect);
       }}};
  EXPECT_TRUE(Pump(caretGone)) << "the caret stays on the server: " << caretGone.Missing();
  EXPECT_NE(shown, withCaret);

  user_.TakeFocus(xid_);
  const testsupport::AllOf caretBack{{"the field has the focus", [&] { return GetFocus() == edit; }},
                                     {"the server shows the caret", [&] { return Shown(xid_, fieldRect) == withCaret; }}};
  EXPECT_TRUE(Pump(caretBack)) << "the caret does not come back: " << caretBack.Missing();

  // Tab (a key: frames show from now on) goes round to the button.
  input_.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return GetFocus() == button; }));
  const RECT buttonRect = RectOf(button);
  std::vector<uint32_t> framed;
  const testsupport::AllOf frameShown{
      {"the server shows the button as drawn",
       [&] {
         framed = Own(dialog_, buttonRect);
         return Shown(xid_, buttonRect) == framed;
       }},
      {"the field has taken its caret away", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false); }}};
  ASSERT_TRUE(Pump(frameShown)) << frameShown.Missing();
  user_.TakeFocus(other);
  const testsupport::AllOf frameGone{
      {"the layer has let go of the focus", [] { return GetFocus() == nullptr; }},
      {"the server shows the button without its frame",
       [&] {
         shown = Shown(xid_, buttonRect);
         return shown != framed;
       }},
      {"the server shows the button as drawn", [&] { return shown == Own(dialog_, buttonRect); }}};
  EXPECT_TRUE(Pump(frameGone)) << "the frame stays on the server: " << frameGone.Missing();
  user_.TakeFocus(xid_);
  const testsupport::AllOf frameBack{{"the button has the focus", [&] { return GetFocus() == button; }},
                                     {"the server shows the frame", [&] { return Shown(xid_, buttonRect) == framed; }}};
  EXPECT_TRUE(Pump(frameBack)) << "the frame does not come back: " << frameBack.Missing();
}

// A press on a button gives it the focus and takes the caret from the field, without a frame
// until a key is pressed; Space then presses that button, and types nothing into the field.
TEST_F(FocusX11Test, APressGivesAButtonTheFocusAndItsFrameWaitsForAKey) {
  ASSERT_TRUE(OpenFieldDialog(L"Lumenix press test"));
  g_buttonClicks = 0;
  const HWND edit = Part(kEditId), button = Part(kButtonId);
  const POINT field = ScreenCentreOf(edit), press = ScreenCentreOf(button);
  const RECT buttonRect = RectOf(button);
  const std::vector<uint32_t> plain = Own(dialog_, buttonRect);
  input_.Click(field.x, field.y);
  // The click is over once the field has let the pointer go: a press before would be its.
  const testsupport::AllOf clicked{
      {"the field has the focus", [&] { return GetFocus() == edit; }},
      {"the field has let the pointer go", [] { return GetCapture() == nullptr; }},
      {"the field draws its caret", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", true); }}};
  ASSERT_TRUE(Pump(clicked)) << clicked.Missing();

  // Pressed, then let go off the button: no click, but the focus, and no frame.
  input_.ButtonDown(press.x, press.y);
  input_.ButtonUp(press.x, press.y + 100);
  ASSERT_TRUE(Pump([&] { return GetFocus() == button; }));
  const testsupport::AllOf plainShown{
      {"the field has taken its caret away", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false); }},
      {"the button draws no frame", [&] { return Own(dialog_, buttonRect) == plain; }},
      {"the server shows the button without a frame", [&] { return Shown(xid_, buttonRect) == plain; }}};
  EXPECT_TRUE(Pump(plainShown)) << "a frame or a caret shows: " << plainShown.Missing();

  EXPECT_EQ(g_buttonClicks, 0);

  // Space: the button's click, no blank in the field, and the frame from now on.
  input_.Type(" ");
  EXPECT_TRUE(Pump([&] { return g_buttonClicks == 1; })) << "Space did not press the button";
  const testsupport::AllOf framed{
      {"the button draws its frame", [&] { return Own(dialog_, buttonRect) != plain; }},
      {"the server shows the button as drawn", [&] { return Shown(xid_, buttonRect) == Own(dialog_, buttonRect); }}};
  EXPECT_TRUE(Pump(framed)) << "no frame after a key: " << framed.Missing();
  EXPECT_EQ(GetWindowTextString(edit), L"/opt/Tarvex");
  EXPECT_EQ(GetFocus(), button);
}

// Every window names its program and class; the main window is a normal one, and the boxes over
// it (the system message box, a modal dialog, the folder browser) are modal dialogs transient
// for it and left out of the taskbar. A box without an owner is a dialog, modal for nobody.
TEST_F(FocusX11Test, EveryWindowHasAClassAndTheBoxesAreModalDialogsForTheirOwner) {
  const std::string program = program_invocation_short_name;
  ASSERT_FALSE(program.empty());
  std::string klass = program;
  klass[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(klass[0])));
  const std::string expectedClass = program + "/" + klass;

  HWND owner = MakeTop(L"Lumenix main");
  ASSERT_NE(owner, nullptr);
  ::Window main = 0;
  ASSERT_TRUE(Pump([&] { return (main = user_.FindWindow("Lumenix main")) != 0; }));
  EXPECT_EQ(user_.Class(main), expectedClass);
  EXPECT_EQ(user_.Atoms(main, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
  EXPECT_EQ(user_.Atoms(main, "_NET_WM_STATE"), std::vector<std::string>{});
  EXPECT_EQ(user_.TransientFor(main), 0u);

  // Each box is opened on a thread of its own, read, then answered by Escape.
  struct Box {
    const char* name;
    std::function<void()> open;
    std::string title;
    bool owned;
  };
  const std::string browser = WideToMultiByte(CP_UTF8, FolderBrowserCaption());
  const Box boxes[] = {
      {"message box", [&] { MessageBoxW(owner, L"Continue?", L"Lumenix question", MB_OKCANCEL); }, "Lumenix question", true},
      {"message box without owner", [&] { MessageBoxW(nullptr, L"Continue?", L"Lumenix alone", MB_OK); }, "Lumenix alone",
       false},
      {"modal dialog",
       [&] {
         DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), owner,
                         [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
                           if (message == WM_INITDIALOG) SetWindowTextW(hwnd, L"Lumenix modal");
                           if (message == WM_COMMAND) EndDialog(hwnd, LOWORD(wParam));
                           return message == WM_INITDIALOG ? 1 : 0;
                         },
                         0);
       },
       "Lumenix modal", true},
      {"folder browser",
       [&] {
         BROWSEINFOW info;
         wchar_t name[MAX_PATH] = {};
         info.hwndOwner = owner;
         info.pszDisplayName = name;
         if (PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info)) CoTaskMemFree(chosen);
       },
       browser, true},
  };
  for (const Box& box : boxes) {
    SCOPED_TRACE(box.name);
    std::atomic<bool> done{false};
    std::thread asker([&] {
      box.open();
      done = true;
    });
    ::Window shown = 0;
    const testsupport::AllOf up{{"the box is on the server", [&] { return (shown = user_.FindWindow(box.title)) != 0; }},
                                {"the box has the display's focus", [&] { return user_.FocusedWindow() == shown; }}};
    EXPECT_TRUE(Pump(up)) << up.Missing();
    if (shown) {
      EXPECT_EQ(user_.Class(shown), expectedClass);
      EXPECT_EQ(user_.Atoms(shown, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
      if (box.owned) {
        EXPECT_EQ(user_.Atoms(shown, "_NET_WM_STATE"),
                  (std::vector<std::string>{"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR"}));
        EXPECT_EQ(user_.TransientFor(shown), main);
      } else {
        EXPECT_EQ(user_.Atoms(shown, "_NET_WM_STATE"), std::vector<std::string>{});
        EXPECT_EQ(user_.TransientFor(shown), 0u);
      }
    }
    // Escape until the box has answered (one may come before the box has the keyboard).
    EXPECT_TRUE(Pump(
        [&] {
          input_.Press(XTestInput::Key::Escape);
          return Pump([&] { return done.load(); }, 1000);
        },
        20000))
        << "Escape does not close the box";
    if (!done) {
      if (HWND left = FindWindowW(nullptr, MultiByteToWide(CP_UTF8, box.title).c_str())) PostMessageW(left, WM_CLOSE, 0, 0);
    }
    asker.join();
  }
}

// The owner of a box, disabled while the box is up, gets the display's focus when the user
// clicks it after another program had the keyboard: it hands the focus to the box, so that
// Escape and Enter still answer the box. Without a window manager the layer gives the clicked
// window the focus itself; under openbox and metacity the manager does.
class ModalHandOverX11Test : public FocusX11Test,
                             public ::testing::WithParamInterface<std::optional<WindowManager::Kind>> {};

TEST_P(ModalHandOverX11Test, AClickOnTheOwnerAfterAnotherProgramHadTheKeyboardGoesToTheBox) {
  std::unique_ptr<WindowManager> manager;
  if (GetParam()) {
    manager = std::make_unique<WindowManager>(*GetParam());
    if (!manager->Ok()) return SkipForWantOf(manager->Error());
  }
  HWND owner = MakeTop(L"Lumenix owner");
  ASSERT_NE(owner, nullptr);
  ::Window main = 0;
  ASSERT_TRUE(Pump([&] { return (main = user_.FindWindow("Lumenix owner")) != 0; }));
  // Unframed under metacity: its new frame for a framed one may come just after the click below
  // and take the keyboard back to it (see X11Client::Frame).
  const ::Window other =
      user_.MakeWindow(800, 700, 200, 150,
                       GetParam() == WindowManager::Kind::Metacity ? testsupport::X11Client::Frame::Unframed
                                                                   : testsupport::X11Client::Frame::Framed);
  // A window manager gives the other program's new window the keyboard; the user comes back to
  // the owner before the box comes (a box that comes while the user is elsewhere takes nothing).
  user_.TakeFocus(main);
  const testsupport::AllOf back{{"the owner has the display's focus", [&] { return user_.FocusedWindow() == main; }},
                                 {"the window manager calls the owner active",
                                  [&] { return !manager || user_.ActiveWindow() == main; }}};
  ASSERT_TRUE(Pump(back)) << back.Missing();
  const struct {
    const char* name;
    XTestInput::Key key;
    int answer;
  } cases[] = {{"Escape", XTestInput::Key::Escape, IDCANCEL}, {"Enter", XTestInput::Key::Return, IDOK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A title of its own: the box of the case before may still be on the server a moment.
    const std::wstring title = std::wstring(L"Lumenix handover ") + MultiByteToWide(CP_UTF8, c.name);
    std::atomic<int> answer{0};
    std::thread asker([&] { answer = MessageBoxW(owner, L"Continue?", title.c_str(), MB_OKCANCEL); });
    ::Window box = 0;
    // Shown with the display's focus (a window manager has taken notice: it may give a new
    // window the focus a moment later itself).
    const testsupport::AllOf shown{
        {"the box is on the server", [&] { return (box = user_.FindWindow(WideToMultiByte(CP_UTF8, title))) != 0; }},
        {"the box has the display's focus", [&] { return user_.FocusedWindow() == box; }},
        {"the window manager calls the box active", [&] { return !manager || user_.ActiveWindow() == box; }}};
    EXPECT_TRUE(Pump(shown)) << shown.Missing();
    // Another program takes the keyboard, and keeps it (a window manager may still give the
    // new box the focus a moment later, as it does new windows: the user activates the other
    // program again); the box's focus goes with it.
    const testsupport::AllOf otherHasIt{
        {"the other program has the display's focus",
         [&] {
           if (user_.FocusedWindow() != other) user_.TakeFocus(other);
           return user_.FocusedWindow() == other;
         }},
        {"the window manager calls the other program active", [&] { return !manager || user_.ActiveWindow() == other; }},
        {"the layer has let go of the focus", [] { return GetFocus() == nullptr; }}};
    EXPECT_TRUE(Pump([&] {
      if (!otherHasIt()) return false;
      Pump([] { return false; }, 200);
      return otherHasIt();
    })) << otherHasIt.Missing();
    // A click on the owner, away from the box, once the server shows the owner there.
    EXPECT_TRUE(Pump([&] { return user_.WindowAt(110, 110) == main; })) << "the server does not show the owner there";
    input_.Click(110, 110);
    EXPECT_TRUE(Pump([&] { return box && user_.FocusedWindow() == box; }))
        << "the display's focus is on " << user_.FocusedWindow() << ", not on the box " << box;
    EXPECT_TRUE(Pump([&] {
      HWND focus = GetFocus();
      return focus && GetWindowThread(focus) == GetWindowThread(FindWindowW(nullptr, title.c_str()));
    })) << "the box has no focus";
    input_.Press(c.key);
    EXPECT_TRUE(Pump([&] { return answer != 0; })) << "the key did not reach the box";
    if (answer == 0) {
      if (HWND left = FindWindowW(nullptr, title.c_str())) PostMessageW(left, WM_CLOSE, 0, 0);
    }
    asker.join();
    EXPECT_EQ(answer, c.answer);
    // Answered, the box leaves the server.
    EXPECT_TRUE(Pump([&] { return !box || !user_.IsShown(box); })) << "the box stays on the server";
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ModalHandOverX11Test,
                         ::testing::Values(std::nullopt, WindowManager::Kind::Openbox, WindowManager::Kind::Metacity),
                         [](const auto& info) { return WindowManager::CaseName(info.param); });

}  // namespace
