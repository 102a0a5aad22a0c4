// The window layer as a good citizen of an X desktop, on an X server of the test's own (Xvfb and
// XTEST; skipped without them), with another client as a user's other programs:
// - the display's keyboard focus going to another client takes the caret and the focus frame
//   away, and its coming back brings them back, in the pixels the server shows;
// - a press gives a button the focus, its frame waiting for a key;
// - every window names its program (WM_CLASS), the main window is a normal one, and boxes and
//   the folder browser are modal dialogs transient for their owner;
// - a box's owner that gets the display's focus (a click on it once another program had the
//   keyboard) hands it to the box, without a window manager and under openbox.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/private_x_server.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"
#include "tests/support/window_pixels.h"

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
    if (!server_.Ok()) GTEST_SKIP() << server_.Error();
    if (!SelectWindowBackend(WindowBackend::X11)) GTEST_SKIP() << "the X server does not open";
    if (!input_.Ok()) GTEST_SKIP() << "no XTEST extension";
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
    return WaitUntil(
        [&] {
          MSG msg;
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!dialog_ || !IsDialogMessageW(dialog_, &msg)) DispatchMessageW(&msg);
          }
          return done();
        },
        limitMs);
  }

  // Opens the field dialog at (100, 100) and waits until the server shows it with the
  // display's focus; false when it never does.
  bool OpenFieldDialog(const std::wstring& title) {
    dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(173), nullptr, FieldDialogProc, 0);
    if (!dialog_) return false;
    SetWindowTextW(dialog_, title.c_str());
    MoveWindow(dialog_, 100, 100, 400, 200, 1);
    ShowWindow(dialog_, SW_SHOW);
    xid_ = 0;
    return Pump([&] {
      if (!xid_) xid_ = user_.FindWindow(WideToMultiByte(CP_UTF8, title));
      return xid_ && user_.FocusedWindow() == xid_ && ShownAsDrawn(dialog_, RECT{0, 0, 400, 200});
    });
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
  ASSERT_TRUE(Pump([&] { return GetFocus() == edit && GetCapture() == nullptr; }));
  const RECT fieldRect = RectOf(edit);
  std::vector<uint32_t> withCaret;
  ASSERT_TRUE(Pump([&] {
    withCaret = Own(dialog_, fieldRect);
    return testsupport::FieldShowsText(edit, L"/opt/Tarvex", true) && Shown(xid_, fieldRect) == withCaret;
  }));

  user_.TakeFocus(other);
  EXPECT_TRUE(Pump([&] { return GetFocus() == nullptr; })) << "the layer keeps the focus";
  std::vector<uint32_t> shown;
  EXPECT_TRUE(Pump([&] {
    shown = Shown(xid_, fieldRect);
    return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false) && shown == Own(dialog_, fieldRect);
  })) << "the caret stays on the server";
  EXPECT_NE(shown, withCaret);

  user_.TakeFocus(xid_);
  EXPECT_TRUE(Pump([&] { return GetFocus() == edit && Shown(xid_, fieldRect) == withCaret; }))
      << "the caret does not come back";

  // Tab (a key: frames show from now on) goes round to the button.
  input_.Press(XTestInput::Key::Tab);
  ASSERT_TRUE(Pump([&] { return GetFocus() == button; }));
  const RECT buttonRect = RectOf(button);
  std::vector<uint32_t> framed;
  ASSERT_TRUE(Pump([&] {
    framed = Own(dialog_, buttonRect);
    return Shown(xid_, buttonRect) == framed && testsupport::FieldShowsText(edit, L"/opt/Tarvex", false);
  }));
  user_.TakeFocus(other);
  EXPECT_TRUE(Pump([&] {
    shown = Shown(xid_, buttonRect);
    return GetFocus() == nullptr && shown != framed && shown == Own(dialog_, buttonRect);
  })) << "the frame stays on the server";
  user_.TakeFocus(xid_);
  EXPECT_TRUE(Pump([&] { return GetFocus() == button && Shown(xid_, buttonRect) == framed; }))
      << "the frame does not come back";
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
  ASSERT_TRUE(Pump([&] {
    return GetFocus() == edit && GetCapture() == nullptr && testsupport::FieldShowsText(edit, L"/opt/Tarvex", true);
  }));

  // Pressed, then let go off the button: no click, but the focus, and no frame.
  input_.ButtonDown(press.x, press.y);
  input_.ButtonUp(press.x, press.y + 100);
  ASSERT_TRUE(Pump([&] { return GetFocus() == button; }));
  EXPECT_TRUE(Pump([&] {
    return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false) && Own(dialog_, buttonRect) == plain &&
           Shown(xid_, buttonRect) == plain;
  })) << "a frame or a caret shows";

  EXPECT_EQ(g_buttonClicks, 0);

  // Space: the button's click, no blank in the field, and the frame from now on.
  input_.Type(" ");
  EXPECT_TRUE(Pump([&] { return g_buttonClicks == 1; })) << "Space did not press the button";
  EXPECT_TRUE(Pump([&] { return Own(dialog_, buttonRect) != plain && Shown(xid_, buttonRect) == Own(dialog_, buttonRect); }))
      << "no frame after a key";
  EXPECT_EQ(GetWindowTextString(edit), L"/opt/Tarvex");
  EXPECT_EQ(GetFocus(), button);
}

// Every window names its program and class; the main window is a normal one, and the boxes over
// it (the system message box, a modal dialog, the folder browser) are modal dialogs transient
// for it. A box without an owner is a dialog, modal for nobody.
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
    EXPECT_TRUE(Pump([&] { return (shown = user_.FindWindow(box.title)) != 0 && user_.FocusedWindow() == shown; }));
    if (shown) {
      EXPECT_EQ(user_.Class(shown), expectedClass);
      EXPECT_EQ(user_.Atoms(shown, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
      if (box.owned) {
        EXPECT_EQ(user_.Atoms(shown, "_NET_WM_STATE"), std::vector<std::string>{"_NET_WM_STATE_MODAL"});
        EXPECT_EQ(user_.TransientFor(shown), main);
      } else {
        EXPECT_EQ(user_.Atoms(shown, "_NET_WM_STATE"), std::vector<std::string>{});
        EXPECT_EQ(user_.TransientFor(shown), 0u);
      }
    }
    for (int i = 0; i < 20 && !done; ++i) {
      input_.Press(XTestInput::Key::Escape);
      Pump([&] { return done.load(); }, 1000);
    }
    asker.join();
  }
}

// The owner of a box, disabled while the box is up, gets the display's focus when the user
// clicks it after another program had the keyboard: it hands the focus to the box, so that
// Escape and Enter still answer the box. Without a window manager the layer gives the clicked
// window the focus itself; under openbox the manager does.
class ModalHandOverX11Test : public FocusX11Test, public ::testing::WithParamInterface<bool> {};

TEST_P(ModalHandOverX11Test, AClickOnTheOwnerAfterAnotherProgramHadTheKeyboardGoesToTheBox) {
  std::unique_ptr<WindowManager> manager;
  if (GetParam()) {
    manager = std::make_unique<WindowManager>();
    if (!manager->Ok()) GTEST_SKIP() << manager->Error();
  }
  HWND owner = MakeTop(L"Lumenix owner");
  ASSERT_NE(owner, nullptr);
  ::Window main = 0;
  ASSERT_TRUE(Pump([&] { return (main = user_.FindWindow("Lumenix owner")) != 0; }));
  const ::Window other = user_.MakeWindow(800, 700, 200, 150);
  // A window manager gives the other program's new window the keyboard; the user comes back to
  // the owner before the box comes (a box that comes while the user is elsewhere takes nothing).
  user_.TakeFocus(main);
  ASSERT_TRUE(Pump([&] { return user_.FocusedWindow() == main && (!manager || user_.ActiveWindow() == main); }));
  const struct {
    XTestInput::Key key;
    int answer;
  } cases[] = {{XTestInput::Key::Escape, IDCANCEL}, {XTestInput::Key::Return, IDOK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer == IDOK ? "Enter" : "Escape");
    std::atomic<int> answer{0};
    std::thread asker([&] { answer = MessageBoxW(owner, L"Continue?", L"Lumenix handover", MB_OKCANCEL); });
    ::Window box = 0;
    // Shown with the display's focus (a window manager has taken notice: it may give a new
    // window the focus a moment later itself).
    EXPECT_TRUE(Pump([&] {
      return (box = user_.FindWindow("Lumenix handover")) != 0 && user_.FocusedWindow() == box &&
             (!manager || user_.ActiveWindow() == box);
    }));
    // Another program takes the keyboard, and keeps it (a window manager may still give the
    // new box the focus a moment later, as it does new windows: the user activates the other
    // program again); the box's focus goes with it.
    auto otherHasIt = [&] {
      if (user_.FocusedWindow() != other) user_.TakeFocus(other);
      return user_.FocusedWindow() == other && (!manager || user_.ActiveWindow() == other) && GetFocus() == nullptr;
    };
    EXPECT_TRUE(Pump([&] {
      if (!otherHasIt()) return false;
      Pump([] { return false; }, 200);
      return otherHasIt();
    }));
    // A click on the owner, away from the box.
    input_.Click(110, 110);
    EXPECT_TRUE(Pump([&] { return box && user_.FocusedWindow() == box; })) << "the display's focus is elsewhere";
    EXPECT_TRUE(Pump([&] {
      HWND focus = GetFocus();
      return focus && GetWindowThread(focus) == GetWindowThread(FindWindowW(nullptr, L"Lumenix handover"));
    })) << "the box has no focus";
    input_.Press(c.key);
    EXPECT_TRUE(Pump([&] { return answer != 0; })) << "the key did not reach the box";
    if (answer == 0) {
      if (HWND left = FindWindowW(nullptr, L"Lumenix handover")) PostMessageW(left, WM_CLOSE, 0, 0);
    }
    asker.join();
    EXPECT_EQ(answer, c.answer);
  }
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ModalHandOverX11Test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "UnderOpenbox" : "WithoutWindowManager";
                         });

}  // namespace
