// The dialog manager's keys on the in-memory backend: Tab and Shift+Tab through the tab
// stops, Space on a focused button, Enter for the default button, Escape for Cancel; and a
// small box's keys, focus and place.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

using namespace platform;

namespace {

class DialogKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    SetMemoryScreenSize(1280, 1024);
  }
};

std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_dialog;
INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_dialog ? g_dialog(hwnd, message, wParam, lParam) : 0;
}

// A key's press, the keyboard's repeat of it while it is held, or its release.
enum class Stroke { Down, Repeat, Up };
struct Key {
  WPARAM vk;
  wchar_t ch;
  UINT modifiers;
  Stroke stroke = Stroke::Down;
};
const Key kTab{VK_TAB, L'\t', 0}, kBackTab{VK_TAB, L'\t', MOD_SHIFT}, kSpaceDown{VK_SPACE, L' ', 0},
    kSpaceRepeat{VK_SPACE, L' ', 0, Stroke::Repeat}, kSpaceUp{VK_SPACE, 0, 0, Stroke::Up}, kEnter{VK_RETURN, L'\r', 0},
    kEscape{VK_ESCAPE, 0x1B, 0};

// Children of the dialog, by id: buttons 10 and 11, an edit 12, a hidden (13) and a
// disabled (14) button with tab stops, a button 15 without one, then button 16.
enum : int { kFirst = 10, kSecond = 11, kEdit = 12, kHidden = 13, kDisabled = 14, kNoStop = 15, kLast = 16 };
constexpr int kNone = 0;

struct Outcome {
  int focus = -1;    // the id of the focused control once the keys are handled (0: none of them)
  int command = 0;   // the first WM_COMMAND's id (0: none)
  int commands = 0;  // how many WM_COMMANDs came
  std::wstring edit;  // the edit's text
};

// Runs a modal dialog whose focus starts at startId (0: the dialog) and types the keys one
// after the other, each once the one before is handled; the dialog procedure may answer
// DM_GETDEFID with defId (0: leaves it to the default), and the edit has the extra style.
Outcome TypeInDialog(int startId, const std::vector<Key>& keys, int defId = 0, DWORD editStyle = 0,
                     DWORD secondStyle = 0) {
  Outcome out;
  size_t next = 0;
  int drains = 0;
  g_dialog = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    auto step = [&] {
      if (next < keys.size()) {
        const Key& key = keys[next++];
        if (key.stroke == Stroke::Up) {
          InjectKeyUp(hwnd, key.vk, key.modifiers);
        } else {
          InjectKey(hwnd, key.vk, key.ch, key.modifiers, key.stroke == Stroke::Repeat);
        }
        PostMessageW(hwnd, WM_APP, 0, 0);
        return;
      }
      // What the last key posted (a button's click) comes first.
      if (drains++ < 2) {
        PostMessageW(hwnd, WM_APP, 0, 0);
        return;
      }
      const HWND focus = GetFocus();
      out.focus = focus && GetParent(focus) == hwnd ? static_cast<int>(GetWindowLongPtrW(focus, GWLP_ID)) : kNone;
      out.edit = GetWindowTextString(GetDlgItem(hwnd, kEdit));
      EndDialog(hwnd, 0);
    };
    switch (message) {
      case WM_INITDIALOG: {
        auto child = [&](const wchar_t* cls, int id, DWORD style) {
          CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 10 + 30 * (id - kFirst), 10, 25, 20, hwnd,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        };
        child(L"button", kFirst, WS_TABSTOP);
        child(L"button", kSecond, WS_TABSTOP | secondStyle);
        child(L"edit", kEdit, WS_TABSTOP | editStyle);
        child(L"button", kHidden, WS_TABSTOP);
        ShowWindow(GetDlgItem(hwnd, kHidden), SW_HIDE);
        child(L"button", kDisabled, WS_TABSTOP | WS_DISABLED);
        child(L"button", kNoStop, 0);
        child(L"button", kLast, WS_TABSTOP);
        PostMessageW(hwnd, WM_APP + 1, 0, 0);
        return 1;
      }
      case WM_APP + 1:
        // Once the dialog is shown: the focus where the case starts.
        SetFocus(startId ? GetDlgItem(hwnd, startId) : hwnd);
        PostMessageW(hwnd, WM_APP, 0, 0);
        return 1;
      case WM_APP:
        step();
        return 1;
      case DM_GETDEFID:
        return defId ? MAKELPARAM(defId, DC_HASDEFID) : 0;
      case WM_COMMAND:
        if (!out.command) out.command = LOWORD(wParam);
        ++out.commands;
        return 1;
      default:
        return 0;
    }
  };
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, DialogProc, 0);
  g_dialog = nullptr;
  return out;
}

TEST_F(DialogKeysTest, TabMovesTheFocusThroughTheTabStopsBothWaysAndWraps) {
  const struct {
    const char* name;
    int start;
    std::vector<Key> keys;
    int focus;
  } cases[] = {
      {"from the dialog, the first stop", kNone, {kTab}, kFirst},
      {"from the dialog backwards, the last stop", kNone, {kBackTab}, kLast},
      {"next", kFirst, {kTab}, kSecond},
      {"into the edit", kFirst, {kTab, kTab}, kEdit},
      {"past hidden, disabled and no-stop controls", kEdit, {kTab}, kLast},
      {"wraps forwards", kLast, {kTab}, kFirst},
      {"backwards", kLast, {kBackTab}, kEdit},
      {"wraps backwards", kFirst, {kBackTab}, kLast},
      {"there and back", kSecond, {kTab, kTab, kBackTab, kBackTab}, kSecond},
      {"from a control without a stop", kNoStop, {kTab}, kLast},
  };
  for (const auto& c : cases) {
    const Outcome out = TypeInDialog(c.start, c.keys);
    EXPECT_EQ(out.focus, c.focus) << c.name;
    EXPECT_EQ(out.command, 0) << c.name;
    EXPECT_EQ(out.edit, L"") << c.name << ": a tab is never typed";
  }
}

TEST_F(DialogKeysTest, SpaceEnterAndEscapePressTheRightButton) {
  const struct {
    const char* name;
    int start;
    std::vector<Key> keys;
    int defId;
    DWORD editStyle;
    DWORD secondStyle;
    int command;
    std::wstring edit;
  } cases[] = {
      {"Space presses the focused button", kSecond, {kSpaceDown, kSpaceUp}, 0, 0, 0, kSecond, L""},
      {"Space after Tab presses the button reached", kNone, {kTab, kSpaceDown, kSpaceUp}, 0, 0, 0, kFirst, L""},
      {"Space in the edit types a space", kEdit, {kSpaceDown, kSpaceUp}, 0, 0, 0, 0, L" "},
      {"Enter without a default is OK", kEdit, {kEnter}, 0, 0, 0, IDOK, L""},
      {"Enter presses the dialog's default button", kEdit, {kEnter}, kLast, 0, 0, kLast, L""},
      {"Enter presses the template's default push button", kEdit, {kEnter}, 0, 0, BS_DEFPUSHBUTTON, kSecond, L""},
      {"Enter on a focused button presses it", kFirst, {kEnter}, kLast, 0, 0, kFirst, L""},
      {"Enter on a disabled default presses nothing", kEdit, {kEnter}, kDisabled, 0, 0, 0, L""},
      {"Enter stays in an edit that wants it", kEdit, {kEnter}, kLast, ES_WANTRETURN, 0, 0, L""},
      {"Escape is Cancel", kFirst, {kEscape}, kLast, 0, 0, IDCANCEL, L""},
      {"Escape from the edit is Cancel", kEdit, {kEscape}, 0, 0, 0, IDCANCEL, L""},
  };
  for (const auto& c : cases) {
    const Outcome out = TypeInDialog(c.start, c.keys, c.defId, c.editStyle, c.secondStyle);
    EXPECT_EQ(out.command, c.command) << c.name;
    EXPECT_EQ(out.edit, c.edit) << c.name;
  }
}

// A button goes down on Space and clicks once on its release, however long the keyboard
// repeats the key; the focus leaving it or Escape lets go without a click.
TEST_F(DialogKeysTest, SpaceClicksOnceOnItsRelease) {
  const struct {
    const char* name;
    int start;
    std::vector<Key> keys;
    int commands;
    int focus;
    std::wstring edit;
  } cases[] = {
      {"down and up: one click", kSecond, {kSpaceDown, kSpaceUp}, 1, kSecond, L""},
      {"held, repeated: one click", kSecond, {kSpaceDown, kSpaceRepeat, kSpaceRepeat, kSpaceRepeat, kSpaceUp}, 1,
       kSecond, L""},
      {"held, not yet let go: none", kSecond, {kSpaceDown, kSpaceRepeat}, 0, kSecond, L""},
      {"Tab while held: none, here or on the next", kFirst, {kSpaceDown, kTab, kSpaceRepeat, kSpaceUp}, 0, kSecond,
       L""},
      {"Escape while held: no click and no Cancel", kSecond, {kSpaceDown, kEscape, kSpaceUp}, 0, kSecond, L""},
      {"a release alone: none", kSecond, {kSpaceUp}, 0, kSecond, L""},
      {"held in the edit: the keyboard's repeats type", kEdit, {kSpaceDown, kSpaceRepeat, kSpaceUp}, 0, kEdit, L"  "},
  };
  for (const auto& c : cases) {
    const Outcome out = TypeInDialog(c.start, c.keys);
    EXPECT_EQ(out.commands, c.commands) << c.name;
    if (c.commands) {
      EXPECT_EQ(out.command, c.start) << c.name;
    }
    EXPECT_EQ(out.focus, c.focus) << c.name;
    EXPECT_EQ(out.edit, c.edit) << c.name;
  }
}

// A button held down by Space or by the mouse looks pressed, and no longer once let go.
TEST_F(DialogKeysTest, AHeldButtonLooksPressed) {
  RegisterWindowClass(L"DialogKeysHolder", DefWindowProcW);
  HWND top = CreateWindowExW(0, L"DialogKeysHolder", L"holder", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
  HWND button = CreateWindowExW(0, L"button", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 80, 30, top, nullptr,
                                nullptr, nullptr);
  SetFocus(button);
  auto face = [&] {
    for (int i = 0; i < 4; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      UpdateWindow(top);
    }
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GetWindowPixels(top, &width, &height);
    return pixels.at(static_cast<size_t>(15 * width + 15));  // inside the face, outside the focus frame
  };
  const uint32_t up = face();
  InjectKey(button, VK_SPACE, L' ');
  const uint32_t spaceDown = face();
  InjectKeyUp(button, VK_SPACE);
  const uint32_t spaceUp = face();
  InjectMouse(button, WM_LBUTTONDOWN, 40, 15, MK_LBUTTON);
  const uint32_t mouseDown = face();
  InjectMouse(button, WM_LBUTTONUP, 40, 15, 0);
  const uint32_t mouseUp = face();
  EXPECT_NE(spaceDown, up);
  EXPECT_EQ(mouseDown, spaceDown);
  EXPECT_EQ(spaceUp, up);
  EXPECT_EQ(mouseUp, up);
  DestroyWindow(top);
}

// The system message box's buttons take Space as a dialog's do: a click on the release only,
// none once Tab has moved on, and Escape while one is held only lets go of it.
TEST_F(DialogKeysTest, TheMessageBoxsButtonsClickOnSpacesRelease) {
  const struct {
    const char* name;
    std::vector<Key> keys;
    int answer;
  } cases[] = {
      {"Tab to OK, Space held and let go", {kTab, kSpaceDown, kSpaceRepeat, kSpaceUp}, IDOK},
      {"Space held on OK, Tab on, let go: then Escape", {kTab, kSpaceDown, kTab, kSpaceUp, kEscape}, IDCANCEL},
      {"Space held on OK, Escape lets go: then Enter", {kTab, kSpaceDown, kEscape, kSpaceUp, kEnter}, IDOK},
  };
  for (const auto& c : cases) {
    std::atomic<int> answer{0};
    std::thread asker([&] { answer = MessageBoxW(nullptr, L"Continue?", L"Held", MB_OKCANCEL); });
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindWindowW(nullptr, L"Held")) != nullptr && IsWindowVisible(box); }, 5000);
    ASSERT_NE(box, nullptr) << c.name;
    for (const Key& key : c.keys) {
      const HWND focus = GetFocus();
      if (key.stroke == Stroke::Up) {
        InjectKeyUp(box, key.vk, key.modifiers);
      } else {
        InjectKey(box, key.vk, key.ch, key.modifiers, key.stroke == Stroke::Repeat);
      }
      // A key goes where the focus is when it comes: the next waits for Tab's move.
      if (key.vk == VK_TAB) WaitUntil([&] { return GetFocus() != focus; }, 5000);
    }
    WaitUntil([&] { return answer != 0; }, 5000);
    if (answer == 0) PostMessageW(box, WM_CLOSE, 0, 0);
    asker.join();
    EXPECT_EQ(answer, c.answer) << c.name;
  }
}

// A modal dialog over a window with a focused child: when it ends, the owner is enabled and
// the child has the focus again; also when the focus had gone nowhere before it (another client
// had the display's keyboard): the owner's last focused child takes it, as on Windows.
TEST_F(DialogKeysTest, TheFocusGoesBackToTheOwnerWhenABoxEnds) {
  RegisterWindowClass(L"DialogKeysOwner", DefWindowProcW);
  HWND owner = CreateWindowExW(0, L"DialogKeysOwner", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
  HWND field = CreateWindowExW(0, L"edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 24, owner, nullptr,
                               nullptr, nullptr);
  for (HWND before : {field, static_cast<HWND>(nullptr)}) {
    SetFocus(before);
    HWND focusInBox = nullptr;
    g_dialog = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) PostMessageW(hwnd, WM_APP, 0, 0);
      if (message == WM_APP) {
        focusInBox = GetFocus();
        InjectKey(hwnd, VK_ESCAPE, 0x1B);
      }
      if (message == WM_COMMAND) EndDialog(hwnd, LOWORD(wParam));
      return 0;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), owner, DialogProc, 0), IDCANCEL);
    EXPECT_NE(focusInBox, field) << "the box has the focus while it is up";
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetFocus(), field);

    // The system message box on another thread, answered by Enter.
    SetFocus(before);
    std::atomic<int> answer{0};
    std::thread asker([&] { answer = MessageBoxW(owner, L"Continue?", L"Question", MB_OKCANCEL); });
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindWindowW(nullptr, L"Question")) != nullptr && IsWindowVisible(box); }, 5000);
    ASSERT_NE(box, nullptr);
    InjectKey(box, VK_RETURN, L'\r');
    while (answer == 0) {
      MSG msg;
      if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      else Sleep(1);
    }
    asker.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(GetFocus(), field);
  }
  g_dialog = nullptr;
  DestroyWindow(owner);
}

// A key that reaches the owner after its box came up, before the display gave the box the
// keyboard (the user pressed Enter as the box appeared), is the box's: it is not lost on the
// owner the box has disabled. With no box over it, a disabled window takes no key.
TEST_F(DialogKeysTest, AKeyThatReachesTheOwnerOfABoxGoesToTheBox) {
  RegisterWindowClass(L"DialogKeysOwner", DefWindowProcW);
  HWND owner = CreateWindowExW(0, L"DialogKeysOwner", L"owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
  std::atomic<int> answer{0};
  std::thread asker([&] { answer = MessageBoxW(owner, L"Continue?", L"Owner's key", MB_OKCANCEL); });
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindWindowW(nullptr, L"Owner's key")) != nullptr && IsWindowVisible(box); }, 5000);
  ASSERT_NE(box, nullptr);
  ASSERT_FALSE(IsWindowEnabled(owner));
  InjectKey(owner, VK_ESCAPE, 0x1B);
  EXPECT_TRUE(WaitUntil([&] { return answer != 0; }, 10000)) << "the key was lost on the disabled owner";
  if (answer == 0) PostMessageW(box, WM_CLOSE, 0, 0);
  asker.join();
  EXPECT_EQ(answer, IDCANCEL);

  EnableWindow(owner, false);
  std::atomic<int> keys{0};
  g_dialog = nullptr;
  InjectKey(owner, VK_RETURN, L'\r');
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.hwnd == owner && (msg.message == WM_KEYDOWN || msg.message == WM_CHAR)) ++keys;
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(keys, 0) << "a disabled window with no box took a key";
  DestroyWindow(owner);
}

}  // namespace

// The keyboard bringing the focus to an edit field selects all its text, as Windows' dialog
// manager and GTK do; a click puts the caret where it falls and selects nothing.
TEST_F(DialogKeysTest, TabIntoAnEditSelectsItsWholeTextAClickDoesNot) {
  const std::wstring text = L"/opt/Tarvex/Lumenix";
  int step = 0;
  HWND edit = nullptr, clickFocus = nullptr, tabFocus = nullptr, backFocus = nullptr;
  LRESULT clickSelection = -1, tabSelection = -1, backSelection = -1;
  g_dialog = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      CreateWindowExW(0, L"button", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 60, 24, hwnd,
                      reinterpret_cast<HMENU>(static_cast<intptr_t>(kFirst)), nullptr, nullptr);
      edit = CreateWindowExW(0, L"edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP, 80, 10, 300, 24, hwnd,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(kEdit)), nullptr, nullptr);
      PostMessageW(hwnd, WM_APP, 0, 0);
      return 1;
    }
    if (message != WM_APP) return message == WM_COMMAND ? 1 : 0;
    // Each step's input is handled before the step after it runs.
    switch (step++) {
      case 0:
        InjectMouse(edit, WM_LBUTTONDOWN, 40, 12, MK_LBUTTON);
        InjectMouse(edit, WM_LBUTTONUP, 40, 12, 0);
        break;
      case 1:
        clickFocus = GetFocus();
        clickSelection = SendMessageW(edit, EM_GETSEL, 0, 0);
        InjectKey(hwnd, VK_TAB, L'\t');  // to the button
        InjectKey(hwnd, VK_TAB, L'\t');  // and round into the edit
        break;
      case 2:
        tabFocus = GetFocus();
        tabSelection = SendMessageW(edit, EM_GETSEL, 0, 0);
        SendMessageW(edit, EM_SETSEL, 3, 3);
        InjectKey(hwnd, VK_TAB, L'\t', MOD_SHIFT);  // back to the button
        InjectKey(hwnd, VK_TAB, L'\t', MOD_SHIFT);  // and back into the edit
        break;
      default:
        backFocus = GetFocus();
        backSelection = SendMessageW(edit, EM_GETSEL, 0, 0);
        EndDialog(hwnd, 0);
        return 1;
    }
    PostMessageW(hwnd, WM_APP, 0, 0);
    return 1;
  };
  DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, DialogProc, 0);
  g_dialog = nullptr;
  const LPARAM all = MAKELPARAM(0, static_cast<int>(text.size()));
  EXPECT_EQ(clickFocus, edit);
  EXPECT_EQ(LOWORD(static_cast<uintptr_t>(clickSelection)), HIWORD(static_cast<uintptr_t>(clickSelection)))
      << "a click selects nothing";
  EXPECT_GT(LOWORD(static_cast<uintptr_t>(clickSelection)), 0);
  EXPECT_LT(LOWORD(static_cast<uintptr_t>(clickSelection)), text.size());
  EXPECT_EQ(tabFocus, edit);
  EXPECT_EQ(tabSelection, all);
  EXPECT_EQ(backFocus, edit);
  EXPECT_EQ(backSelection, all);
}

// A box's button takes the focus on a press, as on Windows; its focus frame waits for a key, and
// Enter then presses the button that took the focus.
TEST_F(DialogKeysTest, APressGivesABoxsButtonTheFocusItsFrameWaitsForAKey) {
  std::atomic<int> answer{0};
  std::thread asker([&] { answer = MessageBoxW(nullptr, L"Continue?", L"Pressed", MB_OKCANCEL); });
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindWindowW(nullptr, L"Pressed")) != nullptr && IsWindowVisible(box); }, 5000);
  ASSERT_NE(box, nullptr);
  const HWND cancel = GetDlgItem(box, IDCANCEL);
  ASSERT_NE(cancel, nullptr);
  RECT inBox, at;
  GetWindowRect(box, &inBox);
  GetWindowRect(cancel, &at);
  // The button's face as the box shows it; the frame runs 3 pixels inside its edge.
  auto face = [&] {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
    std::vector<uint32_t> part;
    for (int y = at.top - inBox.top; y < at.bottom - inBox.top; ++y) {
      for (int x = at.left - inBox.left; x < at.right - inBox.left; ++x) part.push_back(pixels.at(static_cast<size_t>(y) * width + x));
    }
    return part;
  };
  // The box's thread paints a button in steps (its colour, then its text): the face is read once
  // that thread has answered a call (so no paint is half done), nothing of the box waits to be
  // painted, and it has answered again (so a paint begun in between is done too).
  auto paintedOut = [&] {
    SendMessageW(box, WM_NULL, 0, 0);
    if (GetUpdateRect(box, nullptr, 0) || GetUpdateRect(cancel, nullptr, 0)) return false;
    SendMessageW(box, WM_NULL, 0, 0);
    return true;
  };
  auto shown = [&] { return paintedOut() ? face() : std::vector<uint32_t>{}; };
  std::vector<uint32_t> plain;
  ASSERT_TRUE(WaitUntil([&] { return !(plain = shown()).empty() && plain[plain.size() / 2] != 0xFFFFFF; }, 5000));
  // Pressed, then let go outside: no click, but the focus.
  InjectMouse(cancel, WM_LBUTTONDOWN, 10, 10, MK_LBUTTON);
  InjectMouse(cancel, WM_LBUTTONUP, -20, -20, 0);
  EXPECT_TRUE(WaitUntil([&] { return GetFocus() == cancel; }, 5000));
  // Once the button has drawn itself let go (a loaded machine paints it late), it shows no frame.
  EXPECT_TRUE(WaitUntil([&] { return shown() == plain; }, 5000)) << "a frame without a key";
  EXPECT_EQ(SendMessageW(cancel, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS, UISF_HIDEFOCUS);
  // A key that does nothing else shows the frame.
  InjectKey(box, VK_LEFT, 0);
  EXPECT_TRUE(WaitUntil([&] {
    const std::vector<uint32_t> now = shown();
    return !now.empty() && now != plain;
  }, 5000)) << "no frame after a key";
  EXPECT_EQ(answer, 0);
  InjectKey(box, VK_RETURN, L'\r');
  WaitUntil([&] { return answer != 0; }, 5000);
  if (answer == 0) PostMessageW(box, WM_CLOSE, 0, 0);
  asker.join();
  EXPECT_EQ(answer, IDCANCEL);
}
