// Where the display's keyboard goes with the layer's windows among other programs, on an X
// server of the test's own (Xvfb and XTEST; skipped without them), without a window manager,
// under openbox and under metacity (strict about focus stealing), another client standing for
// the user's other programs:
// - the first window takes the keyboard; a box that comes after the user went to another
//   program leaves the keyboard there, and takes it once the user comes back to it;
// - every window says that it takes the keyboard (WM_HINTS) and when the user last acted in it
//   (_NET_WM_USER_TIME; a box: the time of the action that asked for it);
// - when the program that had the keyboard ends and the keys follow the pointer into the
//   layer's window, the field under the caret types them;
// - X's focus given to a box's owner (by a taskbar, or a tool) goes on to the box;
// - a press on a box's text leaves the focus on its button.
// Every window is found by its own X id, never by a title.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/all_of.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/message_pump.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/window_manager.h"
#include "tests/support/x11_client.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

enum class Manager { Without, Openbox, Metacity };

std::string ManagerName(Manager manager) {
  return manager == Manager::Without ? "WithoutWindowManager"
                                  : manager == Manager::Openbox ? "UnderOpenbox" : "UnderMetacity";
}

constexpr int kEditId = 12;

// A dialog with an edit field, a tab stop.
INT_PTR FieldDialogProc(HWND hwnd, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    HWND edit = CreateWindowExW(0, L"edit", L"/opt/Tarvex", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 20, 80,
                                300, 26, hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr,
                                nullptr);
    RECT text{4, 5, 296, 23};
    SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));
    return 1;
  }
  return message == WM_COMMAND ? 1 : 0;
}

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A message box asked for on a thread of its own (its modal loop runs there), with a title no
// other window of the test has; the answer once it has ended.
class AskedBox {
 public:
  AskedBox(HWND owner, std::wstring title, UINT type = MB_OKCANCEL) : title_(std::move(title)) {
    thread_ = std::thread([this, owner, type] { answer_ = MessageBoxW(owner, L"Continue?", title_.c_str(), type); });
  }
  ~AskedBox() {
    // A box a failed step left up is closed, so that the thread ends.
    while (answer_ == 0) {
      if (HWND left = FindWindowW(nullptr, title_.c_str())) PostMessageW(left, WM_CLOSE, 0, 0);
      WaitUntil([&] { return answer_ != 0; }, 100);
    }
    thread_.join();
  }
  // The box's window once it is made (null before).
  HWND Window() const { return FindWindowW(nullptr, title_.c_str()); }
  int Answer() const { return answer_; }

 private:
  std::wstring title_;
  std::atomic<int> answer_{0};
  std::thread thread_;
};

class KeyboardPlaceX11Test : public ::testing::TestWithParam<Manager> {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!input_.Ok()) return SkipForWantOf("no XTEST extension");
    ASSERT_TRUE(user_.Ok());
    ASSERT_TRUE(desktop_.Ok());
    if (GetParam() != Manager::Without) {
      manager_ = std::make_unique<WindowManager>(GetParam() == Manager::Openbox ? WindowManager::Kind::Openbox
                                                                                : WindowManager::Kind::Metacity);
      if (!manager_->Ok()) return SkipForWantOf(manager_->Error());
    }
    // The layer starts on the display as a program does, after the window manager.
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    RegisterWindowClass(L"KeyboardPlaceX11Plain", PlainProc);
  }
  void TearDown() override {
    for (HWND top : tops_) {
      if (IsWindow(top)) DestroyWindow(top);
    }
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }
  bool Managed() const { return GetParam() != Manager::Without; }

  // Serves this thread's messages, the dialog manager's keys included, until done or 15 s.
  bool Pump(const std::function<bool()>& done, int limitMs = 15000) {
    return testsupport::PumpDialogUntil(dialog_, done, limitMs);
  }

  // A plain top-level window, shown; destroyed with the test.
  HWND MakeTop(int x, int y, int width, int height) {
    HWND top = CreateWindowExW(0, L"KeyboardPlaceX11Plain", L"Lumenix window", WS_POPUP | WS_VISIBLE, x, y, width,
                               height, nullptr, nullptr, nullptr, nullptr);
    if (top) tops_.push_back(top);
    return top;
  }
  // The X window the layer made for a top-level window, once the server shows it; 0 when it
  // never does.
  ::Window ShownXid(HWND top) {
    ::Window xid = 0;
    Pump([&] {
      xid = top ? static_cast<::Window>(GetNativeWindow(top)) : 0;
      return xid && desktop_.Shown(xid);
    });
    return xid && desktop_.Shown(xid) ? xid : 0;
  }
  // The box's X window once the server shows it; 0 when it never does.
  ::Window ShownBox(const AskedBox& box) {
    HWND hwnd = nullptr;
    if (!Pump([&] { return (hwnd = box.Window()) != nullptr; })) return 0;
    return ShownXid(hwnd);
  }
  // Whether the display's keyboard is on the window, and the window manager says so.
  bool KeyboardOn(::Window xid) {
    return user_.FocusedWindow() == xid && (!Managed() || user_.ActiveWindow() == xid);
  }
  // Returns once the window manager, then the layer, have handled all that the server sent them
  // before: the window manager's answer to a round trip, then two calls through the layer's own
  // thread, which reads what the server sent before it answers the first and handles it before
  // it takes the second.
  bool SettledAround(HWND top) {
    if (Managed() && !desktop_.ManagerCaughtUp()) return false;
    uint32_t pixel = 0;
    return ReadShownPixel(top, 0, 0, &pixel) && ReadShownPixel(top, 0, 0, &pixel);
  }
  // Whether the layer's focus is on a top-level window or one of its controls.
  static bool FocusWithin(HWND top) {
    HWND at = GetFocus();
    for (int depth = 0; at && depth < 16; ++depth) {
      if (at == top) return true;
      at = (GetWindowLongPtrW(at, GWL_STYLE) & WS_CHILD) ? GetParent(at) : nullptr;
    }
    return false;
  }
  // A point of a window on the screen, where the server shows it (a window manager may have
  // placed it elsewhere than it asked).
  POINT ScreenPoint(::Window xid, int x, int y) {
    POINT at{-1, -1};
    int rootX = 0, rootY = 0;
    if (desktop_.PointOf(xid, x, y, &rootX, &rootY)) at = POINT{rootX, rootY};
    return at;
  }

  PrivateXServer server_;  // first: the pointer and the keyboard are the display's
  XTestInput input_;
  testsupport::X11Client user_;
  testsupport::X11Desktop desktop_;
  std::unique_ptr<WindowManager> manager_;
  HWND dialog_ = nullptr;
  std::vector<HWND> tops_;
};

// The program's first window takes the keyboard. The user acts in it, then goes to another
// program before the box that action asked for comes: the keyboard stays with that program,
// and the box's focus waits. A click on the box brings the user back, and Escape answers it.
TEST_P(KeyboardPlaceX11Test, ABoxThatComesAfterTheUserWentToAnotherProgramLeavesTheKeyboardThere) {
  const HWND owner = MakeTop(100, 100, 500, 400);
  const ::Window ownerXid = ShownXid(owner);
  ASSERT_NE(ownerXid, 0u) << "the window is not shown";
  EXPECT_TRUE(Pump([&] { return KeyboardOn(ownerXid) && GetFocus() == owner; }))
      << "the program's first window has no keyboard";

  // The user's action in the program: a click on its window.
  input_.Click(300, 300);
  unsigned long acted = 0;
  ASSERT_TRUE(Pump([&] { return desktop_.UserTime(ownerXid, &acted); })) << "the click is not seen";

  // The user goes to another program: a click on its window (a window manager gives it the
  // keyboard; without one the program takes it itself).
  const ::Window other = user_.MakeWindow(800, 700, 200, 150);
  int otherX = 0, otherY = 0;
  ASSERT_TRUE(desktop_.Centre(other, &otherX, &otherY));
  input_.Click(otherX, otherY);
  if (!Managed()) user_.TakeFocus(other);
  const testsupport::AllOf away{{"the other program has the keyboard", [&] { return KeyboardOn(other); }},
                                {"the layer's focus has gone", [&] { return GetFocus() == nullptr; }}};
  ASSERT_TRUE(Pump(away)) << away.Missing() << " (X's focus on " << user_.FocusedWindow() << ", the other program's window "
                          << other << ", the layer's focus " << GetFocus() << ")";

  AskedBox box(owner, L"Lumenix late box");
  const ::Window boxXid = ShownBox(box);
  ASSERT_NE(boxXid, 0u) << "no box";
  ASSERT_TRUE(SettledAround(box.Window())) << "the window manager does not answer";
  EXPECT_EQ(user_.FocusedWindow(), other) << "the box took the keyboard";
  if (Managed()) {
    EXPECT_EQ(user_.ActiveWindow(), other) << "the box is active";
  }
  EXPECT_EQ(GetFocus(), nullptr) << "the layer's focus is in the box";

  // Back to the box, on its face above the buttons.
  const POINT face = ScreenPoint(boxXid, 40, 10);
  input_.Click(face.x, face.y);
  EXPECT_TRUE(Pump([&] { return KeyboardOn(boxXid) && FocusWithin(box.Window()); }))
      << "the click gave the box no keyboard";
  input_.Press(XTestInput::Key::Escape);
  EXPECT_TRUE(Pump([&] { return box.Answer() != 0; })) << "Escape did not reach the box";
  EXPECT_EQ(box.Answer(), IDCANCEL);
}

// What a window manager reads: every window takes the keyboard (WM_HINTS' input), and carries
// the time of the user's last press or key in it; a box, that of the click that asked for it,
// even when it comes later. The first window, shown before any action, has no time yet (a time
// of 0 would ask never to be given the keyboard).
TEST_P(KeyboardPlaceX11Test, EveryWindowSaysItTakesTheKeyboardAndWhenTheUserLastActed) {
  const HWND owner = MakeTop(100, 100, 500, 400);
  const ::Window ownerXid = ShownXid(owner);
  ASSERT_NE(ownerXid, 0u) << "the window is not shown";
  EXPECT_EQ(desktop_.TakesInput(ownerXid), 1);
  unsigned long time = 0;
  EXPECT_FALSE(desktop_.UserTime(ownerXid, &time)) << "a time before any action: " << time;

  const unsigned long beforeClick = desktop_.ServerTime();
  input_.Click(300, 300);
  const unsigned long afterClick = desktop_.ServerTime();
  ASSERT_TRUE(Pump([&] { return desktop_.UserTime(ownerXid, &time); })) << "the click is not seen";
  EXPECT_GE(time, beforeClick);
  EXPECT_LE(time, afterClick);

  // The box the click asked for comes a moment later (the server's time has moved on).
  ASSERT_TRUE(Pump([&] { return desktop_.ServerTime() > afterClick; })) << "the server's time stands still";
  AskedBox box(owner, L"Lumenix timed box");
  const ::Window boxXid = ShownBox(box);
  ASSERT_NE(boxXid, 0u) << "no box";
  EXPECT_EQ(desktop_.TakesInput(boxXid), 1);
  ASSERT_TRUE(desktop_.UserTime(boxXid, &time)) << "the box has no time";
  EXPECT_GE(time, beforeClick);
  EXPECT_LE(time, afterClick);

  // A key in the box is the user's latest action there.
  ASSERT_TRUE(Pump([&] { return KeyboardOn(boxXid); })) << "the box has no keyboard";
  const unsigned long beforeKey = desktop_.ServerTime();
  input_.Press(XTestInput::Key::Tab);
  const unsigned long afterKey = desktop_.ServerTime();
  EXPECT_TRUE(Pump([&] { return desktop_.UserTime(boxXid, &time) && time >= beforeKey && time <= afterKey; }))
      << "the box's time is " << time << ", the key came between " << beforeKey << " and " << afterKey;
  input_.Press(XTestInput::Key::Escape);
  EXPECT_TRUE(Pump([&] { return box.Answer() != 0; })) << "Escape did not reach the box";
}

// The caret in the field; another program takes the keyboard, the pointer rests on the field,
// and that program ends. Without a window manager X hands the keys to the window under the
// pointer: the caret comes back and the letters typed land in the field. Under a window manager
// the manager gives the keyboard back to the window, with the same result. Without one the
// keys go on following the pointer: off the window they are gone, back on it they come again.
TEST_P(KeyboardPlaceX11Test, WhenTheProgramWithTheKeyboardEndsTheKeysFollowThePointerIntoTheField) {
  dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(173), nullptr, FieldDialogProc, 0);
  ASSERT_NE(dialog_, nullptr);
  tops_.push_back(dialog_);
  MoveWindow(dialog_, 100, 100, 400, 200, 1);
  ShowWindow(dialog_, SW_SHOW);
  const ::Window xid = ShownXid(dialog_);
  ASSERT_NE(xid, 0u) << "the dialog is not shown";
  const HWND edit = GetDlgItem(dialog_, kEditId);
  // The field's place on the screen is the layer's: it learns where the window manager put the
  // window a moment after the server shows it, and may hold it elsewhere meanwhile (under
  // openbox, at the screen's corner). A click before then misses the window.
  POINT inField{};
  const testsupport::AllOf placed{
      {"the window manager has answered", [&] { return SettledAround(dialog_); }},
      {"the layer holds the dialog where the server shows it",
       [&] {
         RECT held;
         const POINT shown = ScreenPoint(xid, 0, 0);
         return GetWindowRect(dialog_, &held) && held.left == shown.x && held.top == shown.y;
       }},
      {"the server shows the dialog at the field", [&] {
         RECT field;
         GetWindowRect(edit, &field);
         inField = POINT{field.right - 20, (field.top + field.bottom) / 2};
         return user_.WindowAt(inField.x, inField.y) == xid;
       }}};
  ASSERT_TRUE(Pump(placed)) << placed.Missing();
  input_.Click(inField.x, inField.y);
  const testsupport::AllOf caret{
      {"the dialog has the display's keyboard", [&] { return KeyboardOn(xid); }},
      {"the layer's focus is on the field", [&] { return GetFocus() == edit; }},
      {"no window holds the capture", [&] { return GetCapture() == nullptr; }},
      {"the field shows its caret", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", true); }}};
  ASSERT_TRUE(Pump(caret)) << "no caret in the field; " << caret.Missing();

  auto program = std::make_unique<testsupport::X11Client>();
  ASSERT_TRUE(program->Ok());
  const ::Window other = program->MakeWindow(800, 700, 200, 150);
  program->TakeFocus(other);
  ASSERT_TRUE(Pump([&] { return KeyboardOn(other) && GetFocus() == nullptr; }))
      << "the other program has no keyboard";
  input_.MoveTo(inField.x, inField.y);
  ASSERT_TRUE(Pump([&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", false); }))
      << "the caret stays while the other program has the keyboard";

  program.reset();  // the program ends
  const testsupport::AllOf back{
      {"the layer's focus is on the field", [&] { return GetFocus() == edit; }},
      {"the field shows its caret", [&] { return testsupport::FieldShowsText(edit, L"/opt/Tarvex", true); }}};
  EXPECT_TRUE(Pump(back)) << "no caret when the keys come to the field; " << back.Missing()
                          << " (X's focus on " << user_.FocusedWindow() << ", active " << user_.ActiveWindow()
                          << ", the dialog " << xid << ")";
  input_.Type("xy");
  EXPECT_TRUE(Pump([&] { return GetWindowTextString(edit) == L"/opt/Tarvexxy"; }))
      << "the letters typed are lost: the field holds " << testing::PrintToString(GetWindowTextString(edit));
  if (Managed()) return;

  input_.MoveTo(700, 600);  // off every window: the keys go to the root
  EXPECT_TRUE(Pump([&] { return GetFocus() == nullptr && testsupport::FieldShowsText(edit, L"/opt/Tarvexxy", false); }))
      << "the caret stays with the pointer off the window";
  input_.MoveTo(inField.x, inField.y);
  EXPECT_TRUE(Pump([&] { return GetFocus() == edit && testsupport::FieldShowsText(edit, L"/opt/Tarvexxy", true); }))
      << "no caret with the pointer back";
  input_.Type("z");
  EXPECT_TRUE(Pump([&] { return GetWindowTextString(edit) == L"/opt/Tarvexxyz"; }))
      << "the letter typed is lost: the field holds " << testing::PrintToString(GetWindowTextString(edit));
}

// A box is up over its owner, disabled meanwhile. Another program takes the keyboard, then X's
// focus is given to the owner itself, as a taskbar or a tool may do: the owner hands it on to
// the box, so that Escape answers the box.
TEST_P(KeyboardPlaceX11Test, XsFocusGivenToTheOwnerOfABoxGoesOnToTheBox) {
  const HWND owner = MakeTop(100, 100, 500, 400);
  const ::Window ownerXid = ShownXid(owner);
  ASSERT_NE(ownerXid, 0u) << "the window is not shown";
  ASSERT_TRUE(Pump([&] { return KeyboardOn(ownerXid); })) << "the window has no keyboard";
  AskedBox box(owner, L"Lumenix handed box");
  const ::Window boxXid = ShownBox(box);
  ASSERT_NE(boxXid, 0u) << "no box";
  ASSERT_TRUE(Pump([&] { return KeyboardOn(boxXid); })) << "the box has no keyboard";

  const ::Window other = user_.MakeWindow(800, 700, 200, 150);
  user_.TakeFocus(other);
  ASSERT_TRUE(Pump([&] { return KeyboardOn(other) && GetFocus() == nullptr; }))
      << "the other program has no keyboard";
  user_.TakeFocus(ownerXid);
  EXPECT_TRUE(Pump([&] { return user_.FocusedWindow() == boxXid; })) << "the display's focus stays on the owner";
  EXPECT_TRUE(Pump([&] { return FocusWithin(box.Window()); }))
      << "the box has no focus";
  input_.Press(XTestInput::Key::Escape);
  EXPECT_TRUE(Pump([&] { return box.Answer() != 0; })) << "Escape did not reach the box";
  EXPECT_EQ(box.Answer(), IDCANCEL);
}

// Tab brings the focus to the box's Cancel; a press on the box's text gives the text nothing,
// so Enter still answers Cancel.
TEST_P(KeyboardPlaceX11Test, APressOnABoxsTextLeavesTheFocusOnItsButton) {
  const HWND owner = MakeTop(100, 100, 500, 400);
  ASSERT_NE(ShownXid(owner), 0u) << "the window is not shown";
  AskedBox box(owner, L"Lumenix text box");
  const ::Window boxXid = ShownBox(box);
  ASSERT_NE(boxXid, 0u) << "no box";
  ASSERT_TRUE(Pump([&] { return KeyboardOn(boxXid); })) << "the box has no keyboard";
  const HWND cancel = GetDlgItem(box.Window(), IDCANCEL);
  ASSERT_NE(cancel, nullptr);
  for (int i = 0; i < 3 && GetFocus() != cancel; ++i) {
    const HWND before = GetFocus();
    input_.Press(XTestInput::Key::Tab);
    ASSERT_TRUE(Pump([&] { return GetFocus() != before; })) << "Tab moves no focus";
  }
  ASSERT_EQ(GetFocus(), cancel);

  // The text lies below the caption band, at the box's left margin.
  // The key goes only once the layer has seen the press (a window manager may hold the press
  // back for a moment, the key not): the press stamps the box's user time.
  const POINT text = ScreenPoint(boxXid, 30, 50);
  const unsigned long beforeClick = desktop_.ServerTime();
  input_.Click(text.x, text.y);
  unsigned long pressed = 0;
  ASSERT_TRUE(Pump([&] { return desktop_.UserTime(boxXid, &pressed) && pressed >= beforeClick; }))
      << "the press is not seen";
  input_.Press(XTestInput::Key::Return);
  EXPECT_TRUE(Pump([&] { return box.Answer() != 0; })) << "Enter did not reach the box";
  EXPECT_EQ(box.Answer(), IDCANCEL) << "the press took the focus from Cancel";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyboardPlaceX11Test,
                         ::testing::Values(Manager::Without, Manager::Openbox, Manager::Metacity),
                         [](const ::testing::TestParamInfo<Manager>& info) { return ManagerName(info.param); });

// Without a window manager the layer itself gives a clicked window the keyboard. A click in the
// program that it reads only after the user went on to another program (a loaded machine keeps
// it waiting) leaves the keyboard with that program; a click read in time brings it back.
class KeyboardPlaceLateClickX11Test : public KeyboardPlaceX11Test {};

TEST_P(KeyboardPlaceLateClickX11Test, AClickReadAfterTheUserWentToAnotherProgramLeavesTheKeyboardThere) {
  const HWND owner = MakeTop(100, 100, 500, 400);
  const ::Window ownerXid = ShownXid(owner);
  ASSERT_NE(ownerXid, 0u) << "the window is not shown";
  ASSERT_TRUE(Pump([&] { return KeyboardOn(ownerXid) && GetFocus() == owner; }))
      << "the program's first window has no keyboard";
  const ::Window other = user_.MakeWindow(800, 700, 200, 150);

  const unsigned long beforeClick = desktop_.ServerTime();
  input_.ClickThenFocusElsewhere(300, 300, other);
  unsigned long acted = 0;
  ASSERT_TRUE(Pump([&] { return desktop_.UserTime(ownerXid, &acted) && acted >= beforeClick; }))
      << "the click is not seen";
  ASSERT_TRUE(SettledAround(owner)) << "the layer does not answer";
  EXPECT_EQ(user_.FocusedWindow(), other) << "the click read late took the keyboard back";
  EXPECT_EQ(GetFocus(), nullptr) << "the layer's focus stays in the window";

  input_.Click(300, 300);
  EXPECT_TRUE(Pump([&] { return KeyboardOn(ownerXid) && GetFocus() == owner; }))
      << "the click gave the window no keyboard (X's focus on " << user_.FocusedWindow() << ")";
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, KeyboardPlaceLateClickX11Test, ::testing::Values(Manager::Without),
                         [](const ::testing::TestParamInfo<Manager>& info) { return ManagerName(info.param); });

}  // namespace
