// The message loop of the window layer, on the in-memory backend: sends across threads,
// posts, timers, modal loops (nested, with a modeless window), painting and waits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_browser.h"
#include "platform/shell.h"
#include "platform/gui/window.h"

using namespace platform;

namespace {

class WindowLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    SetMemoryScreenSize(1280, 1024);
  }
};

// A plain window class whose procedure the test swaps per case.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> g_handler;
LRESULT TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_handler) {
    const LRESULT r = g_handler(hwnd, message, wParam, lParam);
    if (r != -12345) return r;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
constexpr LRESULT kDefault = -12345;

HWND MakeWindow(int width = 200, int height = 100) {
  RegisterWindowClass(L"LoopTest", TestProc);
  return CreateWindowExW(0, L"LoopTest", L"t", WS_POPUP | WS_VISIBLE, 10, 10, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// Runs the thread's loop until done() holds (or a second passes).
void PumpUntil(const std::function<bool()>& done, uint32_t limitMs = 2000) {
  const uint32_t start = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch()).count());
  MSG msg;
  while (!done()) {
    const uint32_t now = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch()).count());
    if (now - start > limitMs) return;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
    } else {
      Sleep(1);
    }
  }
}

TEST_F(WindowLoopTest, SendFromAnotherThreadRunsOnTheOwnerAndServesSendsBack) {
  const auto mainThread = std::this_thread::get_id();
  HWND workerWindow = nullptr;
  std::atomic<bool> workerReady{false};
  std::thread::id handledOn;
  // The main window, asked by the worker, asks the worker's window in turn while the
  // worker is still waiting for its answer.
  g_handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message == WM_USER && GetWindowThread(hwnd) == mainThread) {
      handledOn = std::this_thread::get_id();
      return SendMessageW(workerWindow, WM_USER + 1, wParam, 0) + 1;
    }
    if (message == WM_USER + 1) return static_cast<LRESULT>(wParam) * 10;
    return kDefault;
  };
  HWND mainWindow = MakeWindow();
  LRESULT answer = 0;
  std::thread worker([&] {
    workerWindow = MakeWindow();
    workerReady = true;
    answer = SendMessageW(mainWindow, WM_USER, 4, 0);
    DestroyWindow(workerWindow);
  });
  // The main thread joins the worker through the layer's wait, which serves the send.
  JoinThread(worker);
  EXPECT_EQ(answer, 41);
  EXPECT_EQ(handledOn, mainThread);
  // A window that is gone answers 0 without blocking.
  DestroyWindow(mainWindow);
  EXPECT_EQ(SendMessageW(mainWindow, WM_USER, 1, 0), 0);
  g_handler = nullptr;
}

TEST_F(WindowLoopTest, PostFromAWorkerAndTimersReachTheLoop) {
  int posted = 0, ticks = 0;
  g_handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_APP) posted += static_cast<int>(wParam + lParam);
    if (message == WM_TIMER && wParam == 7 && ++ticks == 3) KillTimer(hwnd, 7);
    return kDefault;
  };
  HWND hwnd = MakeWindow();
  std::thread worker([&] { PostMessageW(hwnd, WM_APP, 2, 3); });
  worker.join();
  ASSERT_EQ(SetTimer(hwnd, 7, 15, nullptr), 7u);
  PumpUntil([&] { return posted == 5 && ticks == 3; });
  EXPECT_EQ(posted, 5);
  EXPECT_EQ(ticks, 3);
  // The timer is dead: no further tick arrives.
  Sleep(60);
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, 3);
  DestroyWindow(hwnd);
  g_handler = nullptr;
}

TEST_F(WindowLoopTest, PaintValidatesEvenWhenTheHandlerInvalidatesItself) {
  int paints = 0;
  g_handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message != WM_PAINT) return kDefault;
    ++paints;
    // Drawing code that invalidates what it drew, as the skinned controls do.
    InvalidateRect(hwnd, nullptr, 0);
    return 0;  // no BeginPaint
  };
  HWND hwnd = MakeWindow();
  PumpUntil([&] { return paints > 0; });
  Sleep(50);
  PumpUntil([&] { return paints > 5; }, 100);
  EXPECT_EQ(paints, 1);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, 0));
  DestroyWindow(hwnd);
  g_handler = nullptr;
}

TEST_F(WindowLoopTest, WorkerPaintsWhileTheWindowThreadJoinsIt) {
  HWND hwnd = MakeWindow(64, 32);
  std::thread worker([hwnd] {
    // Many small blits from a memory context, as the paint-refresh thread does.
    HDC screen = GetDC(hwnd);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 32);
    std::vector<uint32_t> red(64 * 32, 0xFF0000);
    SetBitmapBits(bitmap, static_cast<DWORD>(red.size() * 4), red.data());
    HGDIOBJ old = SelectObject(memory, bitmap);
    for (int i = 0; i < 300; ++i) BitBlt(screen, 0, 0, 64, 32, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(hwnd, screen);
  });
  JoinThread(worker);
  int w = 0, h = 0;
  const auto pixels = GetWindowPixels(hwnd, &w, &h);
  ASSERT_EQ(w * h, 64 * 32);
  EXPECT_EQ(pixels[0], 0xFF0000u);
  EXPECT_EQ(pixels.back(), 0xFF0000u);
  DestroyWindow(hwnd);
}

// Dialog procedures for the modal cases.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_dialog;
INT_PTR DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_dialog ? g_dialog(hwnd, message, wParam, lParam) : 0;
}

TEST_F(WindowLoopTest, DialogManagerDefaults) {
  // Escape is Cancel, Enter is OK and an unhandled close becomes Cancel.
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    INT_PTR expected;
  } cases[] = {
      {"escape", [](HWND d) { InjectKey(d, VK_ESCAPE, 0); }, IDCANCEL},
      {"enter", [](HWND d) { InjectKey(d, VK_RETURN, L'\r'); }, IDOK},
      {"close", [](HWND d) { PostMessageW(d, WM_CLOSE, 0, 0); }, IDCANCEL},
  };
  for (const auto& c : cases) {
    g_dialog = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) c.act(hwnd);
      if (message == WM_COMMAND) return EndDialog(hwnd, 100 + LOWORD(wParam));
      return 0;
    };
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, DialogProc, 0), 100 + c.expected) << c.name;
  }
  g_dialog = nullptr;
}

std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> g_inner;
INT_PTR InnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_inner ? g_inner(hwnd, message, wParam, lParam) : 0;
}

TEST_F(WindowLoopTest, NestedModalLoopsDisableTheOwnerAndServeAModelessWindow) {
  int modelessMessages = 0;
  g_handler = [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_APP + 5) ++modelessMessages;
    return kDefault;
  };
  HWND modeless = MakeWindow();
  HWND outer = nullptr;
  bool ownerDisabledInside = false, ownerEnabledAfter = false;
  INT_PTR innerResult = 0;
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> inner = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      ownerDisabledInside = !IsWindowEnabled(outer);
      PostMessageW(modeless, WM_APP + 5, 0, 0);
      SetTimer(hwnd, 1, 20, nullptr);
    }
    if (message == WM_TIMER && modelessMessages == 1) EndDialog(hwnd, 9);
    return 0;
  };
  g_dialog = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      outer = hwnd;
      PostMessageW(hwnd, WM_APP, 0, 0);
    }
    if (message == WM_APP) {
      g_inner = inner;
      innerResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), hwnd, InnerProc, 0);
      g_inner = nullptr;
      ownerEnabledAfter = IsWindowEnabled(hwnd) != 0;
      EndDialog(hwnd, 4);
    }
    return 0;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, DialogProc, 0), 4);
  EXPECT_EQ(innerResult, 9);
  EXPECT_TRUE(ownerDisabledInside);
  EXPECT_TRUE(ownerEnabledAfter);
  EXPECT_EQ(modelessMessages, 1);
  EXPECT_FALSE(IsWindow(outer));
  DestroyWindow(modeless);
  g_dialog = nullptr;
  g_handler = nullptr;
}

// A press captured by a window (or one of its children) whose release opens a modal box:
// the box gets the pointer, not the captured window.
TEST_F(WindowLoopTest, AModalBoxOpenedByACapturedPressGetsThePointer) {
  for (const bool childCaptures : {false, true}) {
    SCOPED_TRACE(childCaptures ? "a child holds the capture" : "the window holds the capture");
    HWND owner = MakeWindow(300, 200);
    HWND child = CreateWindowExW(0, L"LoopTest", L"c", WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, owner, nullptr,
                                 nullptr, nullptr);
    HWND pressed = childCaptures ? child : owner;
    bool boxOpen = false;
    int pointerOutsideTheBox = 0;
    INT_PTR boxResult = 0;
    g_dialog = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) {
        PostMessageW(hwnd, WM_APP, 0, 0);
        SetTimer(hwnd, 1, 5000, nullptr);  // a box that never gets the press ends here
      }
      if (message == WM_APP) InjectMouse(hwnd, WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
      if (message == WM_LBUTTONDOWN) EndDialog(hwnd, 7);
      if (message == WM_TIMER) EndDialog(hwnd, -1);
      return 0;
    };
    g_handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message < WM_MOUSEMOVE || message > WM_LBUTTONUP) return kDefault;
      if (boxOpen) ++pointerOutsideTheBox;
      if (hwnd != pressed) return 0;
      if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
      if (message == WM_LBUTTONUP) {
        boxOpen = true;
        boxResult = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), owner, DialogProc, 0);
        boxOpen = false;
        ReleaseCapture();
      }
      return 0;
    };
    InjectMouse(pressed, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    InjectMouse(pressed, WM_LBUTTONUP, 5, 5, 0);
    PumpUntil([&] { return boxResult != 0; }, 10000);
    EXPECT_EQ(boxResult, 7);
    EXPECT_EQ(pointerOutsideTheBox, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));

    // Disabling a window leaves a capture held elsewhere alone.
    HWND other = MakeWindow();
    SetCapture(other);
    EnableWindow(owner, 0);
    EXPECT_EQ(GetCapture(), other);
    EnableWindow(owner, 1);
    ReleaseCapture();
    DestroyWindow(other);
    DestroyWindow(owner);
    g_handler = nullptr;
    g_dialog = nullptr;
  }
}

TEST_F(WindowLoopTest, MessageBoxAndFolderBrowserTakeInjectedAnswersFromAnyThread) {
  std::wstring seenText;
  SetMessageBoxAnswer([&](HWND, const std::wstring& text, const std::wstring& caption, UINT type) {
    seenText = caption + L":" + text;
    return type == MB_OK ? IDOK : IDNO;
  });
  int answer = 0;
  std::thread worker([&] { answer = MessageBoxW(nullptr, L"Install Failed!", L"ERROR", MB_OK); });
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(seenText, L"ERROR:Install Failed!");
  SetMessageBoxAnswer(nullptr);

  // Without an answer the box shows on the calling thread and takes keys: Escape cancels,
  // Enter takes the first button. Its owner is disabled while it is up.
  HWND owner = MakeWindow();
  for (auto [key, expected] : {std::pair{VK_ESCAPE, IDCANCEL}, std::pair{VK_RETURN, IDOK}}) {
    std::atomic<int> shown{0};
    bool ownerDisabled = false;
    std::thread asker([&, owner] { shown = MessageBoxW(owner, L"Continue?", L"Question", MB_OKCANCEL); });
    HWND box = nullptr;
    WaitUntil([&] { return (box = FindWindowW(nullptr, L"Question")) != nullptr && IsWindowVisible(box); }, 2000);
    ASSERT_NE(box, nullptr);
    ownerDisabled = !IsWindowEnabled(owner);
    InjectKey(box, key, 0);
    JoinThread(asker);
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  DestroyWindow(owner);

  // The folder browser: the callback preselects a folder, the answer picks one.
  const auto folder = std::filesystem::temp_directory_path() / ("lumenix_browse_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::wstring selection;
  SetFolderBrowserAnswer([&](const std::wstring& current) -> std::optional<std::wstring> {
    selection = current;
    return FromNativePath(folder.string());
  });
  static std::wstring preselect = L"/opt/preselected";
  BROWSEINFOW info;
  wchar_t name[MAX_PATH] = {};
  info.pszDisplayName = name;
  info.lpfn = [](HWND hwnd, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) SendMessageW(hwnd, BFFM_SETSELECTIONW, 1, data);
    return 0;
  };
  info.lParam = reinterpret_cast<LPARAM>(preselect.c_str());
  PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
  ASSERT_NE(item, nullptr);
  wchar_t path[MAX_PATH];
  EXPECT_TRUE(SHGetPathFromIDListW(item, path));
  EXPECT_EQ(std::wstring(path), FromNativePath(folder.string()));
  EXPECT_EQ(std::wstring(name), FromNativePath(folder.filename().string()));
  EXPECT_EQ(selection, preselect);
  CoTaskMemFree(item);
  // Cancel, and a folder that does not exist, give no answer.
  SetFolderBrowserAnswer([](const std::wstring&) { return std::optional<std::wstring>(); });
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  SetFolderBrowserAnswer([&](const std::wstring&) { return std::optional<std::wstring>(FromNativePath((folder / "missing").string())); });
  EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
  SetFolderBrowserAnswer(nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace

namespace {

TEST_F(WindowLoopTest, EditControlTakesFocusTypingAndText) {
  HWND edit = nullptr;
  std::wstring typed, afterSet;
  g_dialog = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      edit = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 44, 50, 505, 26,
                             hwnd, nullptr, nullptr, nullptr);
      SetWindowTextW(edit, L"/opt/app");
      PostMessageW(hwnd, WM_APP + 1, 0, 0);  // input reaches the dialog once it is shown
    }
    if (message == WM_APP + 1) {
      InjectMouse(hwnd, WM_LBUTTONDOWN, 540, 60, MK_LBUTTON);  // inside the edit: focus, caret at the end
      InjectKey(hwnd, 0, L'x');
      InjectKey(hwnd, VK_BACK, L'\b');
      InjectKey(hwnd, 0, L'2');
      PostMessageW(hwnd, WM_APP, 0, 0);
    }
    if (message == WM_APP) {
      typed = GetWindowTextString(edit);
      SetWindowTextW(edit, std::wstring(600, L'a').c_str());
      wchar_t buffer[521];
      afterSet = std::to_wstring(GetWindowTextW(edit, buffer, 521));
      EndDialog(hwnd, GetFocus() == edit ? 1 : 2);
    }
    return 0;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, DialogProc, 0), 1);
  EXPECT_EQ(typed, L"/opt/app2");
  EXPECT_EQ(afterSet, L"520");  // a reader with a 521-character buffer gets 520
  EXPECT_FALSE(IsWindow(edit));  // children go with their dialog
  g_dialog = nullptr;
}

// A push button clicks only for a press on it that is released on it: a press elsewhere
// released over it, or a press on it released elsewhere, is no click.
TEST_F(WindowLoopTest, ButtonClicksForAPressAndReleaseOnIt) {
  HWND parent = MakeWindow(200, 100);
  HWND button = CreateWindowExW(0, L"button", L"OK", WS_CHILD | WS_VISIBLE, 100, 40, 80, 30, parent, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(button, nullptr);
  int clicks = 0;
  g_handler = [&](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
    if (message == WM_COMMAND) ++clicks;
    return kDefault;
  };
  const struct {
    POINT press, release;
    int clicks;
  } cases[] = {{{20, 20}, {140, 55}, 0}, {{140, 55}, {20, 20}, 0}, {{140, 55}, {150, 60}, 1}};
  for (const auto& c : cases) {
    clicks = 0;
    InjectMouse(parent, WM_LBUTTONDOWN, c.press.x, c.press.y, MK_LBUTTON);
    InjectMouse(parent, WM_MOUSEMOVE, c.release.x, c.release.y, MK_LBUTTON);
    InjectMouse(parent, WM_LBUTTONUP, c.release.x, c.release.y, 0);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(clicks, c.clicks) << c.press.x << " -> " << c.release.x;
  }
  g_handler = nullptr;
  DestroyWindow(parent);
}

// A top-level window hears WM_MOUSELEAVE when the pointer leaves it and when a modal box
// opened over it takes the pointer; not while the pointer is its own for a held press (a
// capture, or a button down whose press is not handled yet) or a caption drag, whose moves
// keep coming; a child's own disabling is no leave of the window.
TEST_F(WindowLoopTest, ThePointerLeavingOrAModalBoxTakingItPostsMouseLeave) {
  enum class OnPress { Nothing, Capture, Drag } onPress = OnPress::Nothing;
  HWND window = MakeWindow(300, 200);
  HWND child = CreateWindowExW(0, L"LoopTest", L"c", WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, window, nullptr, nullptr,
                               nullptr);
  int leaves = 0, markers = 0;
  g_handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message == WM_MOUSELEAVE && hwnd == window) ++leaves;
    if (message == WM_APP + 9) ++markers;
    if (message == WM_LBUTTONDOWN && onPress == OnPress::Capture) SetCapture(hwnd);
    if (message == WM_LBUTTONUP && onPress == OnPress::Capture) ReleaseCapture();
    if (message == WM_LBUTTONDOWN && onPress == OnPress::Drag) {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &p);
      SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
    }
    return kDefault;
  };
  // Serves the window's messages up to a marker posted after them.
  auto settle = [&] {
    const int before = markers;
    PostMessageW(window, WM_APP + 9, 0, 0);
    PumpUntil([&] { return markers > before; });
  };
  auto press = [&](UINT message) {
    InjectMouse(window, message, 150, 100, message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
    settle();
  };
  g_dialog = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) PostMessageW(hwnd, WM_APP, 0, 0);
    if (message == WM_APP) EndDialog(hwnd, 1);
    return 0;
  };
  const struct {
    const char* name;
    OnPress onPress;
    std::function<void()> act;
    int leaves;
  } cases[] = {
      {"the pointer leaves", OnPress::Nothing, [&] { InjectMouseLeave(window); }, 1},
      {"the pointer leaves from a child", OnPress::Nothing, [&] { InjectMouseLeave(child); }, 1},
      {"a press holds the capture", OnPress::Capture, [&] { press(WM_LBUTTONDOWN); InjectMouseLeave(window); }, 0},
      {"then its release lets go", OnPress::Capture, [&] { press(WM_LBUTTONUP); InjectMouseLeave(window); }, 1},
      {"the button is down", OnPress::Nothing, [&] { press(WM_LBUTTONDOWN); InjectMouseLeave(window); }, 0},
      {"then it is up", OnPress::Nothing, [&] { press(WM_LBUTTONUP); InjectMouseLeave(window); }, 1},
      {"a caption drag", OnPress::Drag, [&] { press(WM_LBUTTONDOWN); InjectMouseLeave(window); }, 0},
      {"then the drag ends", OnPress::Drag, [&] { press(WM_LBUTTONUP); InjectMouseLeave(window); }, 1},
      {"a modal dialog over it", OnPress::Nothing,
       [&] { EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(173), window, DialogProc, 0), 1); }, 1},
      {"a message box over it", OnPress::Nothing,
       [&] {
         SetTimer(window, 5, 10, [](HWND, UINT, UINT_PTR, DWORD) {
           if (HWND box = FindWindowW(L"LumenixSmallDialog", nullptr)) InjectKey(box, VK_RETURN, L'\r');
         });
         EXPECT_EQ(MessageBoxW(window, L"text", L"caption", MB_OK), IDOK);
         KillTimer(window, 5);
       },
       1},
      {"a disabled child", OnPress::Nothing, [&] { EnableWindow(child, 0); EnableWindow(child, 1); }, 0},
  };
  for (const auto& c : cases) {
    onPress = c.onPress;
    leaves = 0;
    c.act();
    settle();
    EXPECT_EQ(leaves, c.leaves) << c.name;
  }
  g_dialog = nullptr;
  g_handler = nullptr;
  DestroyWindow(window);
}

// A box closed (by a key, say) while the button pressed on it is still held: the press held
// by a window that is gone holds nothing, so the window the pointer moves over next gets its
// moves and, when the pointer leaves it, its mouse-leave.
TEST_F(WindowLoopTest, APressWhoseWindowGoesAwayHoldsNothing) {
  enum class Pressed { Box, ChildOfTheBox };
  const struct {
    const char* name;
    Pressed pressed;
    bool captures;  // the pressed window takes the pointer on the press
    bool handled;   // its thread has handled the press before the box goes
  } cases[] = {
      {"the box, handled", Pressed::Box, false, true},
      {"the box, holding the pointer", Pressed::Box, true, true},
      {"a child of the box, holding the pointer", Pressed::ChildOfTheBox, true, true},
      {"the box, gone before the press is handled", Pressed::Box, false, false},
  };
  HWND other = MakeWindow(200, 100);
  SetWindowPos(other, nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND box = MakeWindow(200, 100);
    HWND child = CreateWindowExW(0, L"LoopTest", L"c", WS_CHILD | WS_VISIBLE, 10, 10, 80, 40, box, nullptr, nullptr,
                                 nullptr);
    HWND pressed = c.pressed == Pressed::Box ? box : child;
    int presses = 0, moves = 0, leaves = 0;
    bool marked = false;
    g_handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == WM_LBUTTONDOWN && hwnd == pressed) {
        ++presses;
        if (c.captures) SetCapture(hwnd);
      }
      if (message == WM_MOUSEMOVE && hwnd == other) ++moves;
      if (message == WM_MOUSELEAVE && hwnd == other) ++leaves;
      if (message == WM_APP + 3) marked = true;
      return kDefault;
    };
    const auto settle = [&] {
      marked = false;
      PostMessageW(other, WM_APP + 3, 0, 0);
      PumpUntil([&] { return marked; });
    };
    InjectMouse(pressed, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON);
    if (c.handled) {
      settle();
      ASSERT_EQ(presses, 1);
    }
    DestroyWindow(box);
    InjectMouse(other, WM_MOUSEMOVE, 20, 20, MK_LBUTTON);
    settle();
    InjectMouseLeave(other);
    settle();
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(GetCapture(), nullptr);
    // The release, wherever it comes, changes nothing more.
    InjectMouse(other, WM_LBUTTONUP, 20, 20, 0);
    InjectMouseLeave(other);
    settle();
    EXPECT_EQ(leaves, 2);
  }
  g_handler = nullptr;
  DestroyWindow(other);
}

// The wheel turns the window under the pointer (the capture's while one is held), with the
// pointer's screen point; a window that does not take it passes it to its parent, and a
// disabled one swallows it.
TEST_F(WindowLoopTest, TheWheelReachesTheWindowUnderThePointerOrItsParent) {
  HWND parent = MakeWindow(300, 100);
  const auto child = [&](int x) {
    return CreateWindowExW(0, L"LoopTest", L"", WS_CHILD | WS_VISIBLE, x, 20, 60, 40, parent, nullptr, nullptr,
                           nullptr);
  };
  HWND taker = child(20), passer = child(100), disabled = child(180);
  EnableWindow(disabled, 0);
  struct Turn {
    HWND hwnd;
    int delta;
    POINT at;
  };
  std::vector<Turn> seen;
  bool marked = false;
  g_handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_APP) marked = true;
    if (message != WM_MOUSEWHEEL || hwnd == passer) return kDefault;
    seen.push_back(Turn{hwnd, GET_WHEEL_DELTA_WPARAM(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}});
    return 0;
  };
  const struct {
    const char* name;
    POINT at;      // in the parent's client area
    bool captured; // the taker holds the pointer
    HWND reached;  // null: nothing
  } cases[] = {{"over a child that takes it", {30, 30}, false, taker},
               {"over one that does not", {110, 30}, false, parent},
               {"over a disabled one", {190, 30}, false, nullptr},
               {"over the parent", {5, 5}, false, parent},
               {"while a child holds the pointer", {190, 30}, true, taker}};
  for (const auto& c : cases) {
    seen.clear();
    marked = false;
    if (c.captured) SetCapture(taker);
    InjectMouse(parent, WM_MOUSEWHEEL, c.at.x, c.at.y, MAKEWPARAM(0, -WHEEL_DELTA));
    PostMessageW(parent, WM_APP, 0, 0);  // after the turn's message, if any
    PumpUntil([&] { return marked; });
    if (c.captured) ReleaseCapture();
    if (!c.reached) {
      EXPECT_TRUE(seen.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].hwnd, c.reached) << c.name;
    EXPECT_EQ(seen[0].delta, -WHEEL_DELTA) << c.name;
    EXPECT_EQ(seen[0].at.x, 10 + c.at.x) << c.name;
    EXPECT_EQ(seen[0].at.y, 10 + c.at.y) << c.name;
  }
  g_handler = nullptr;
  DestroyWindow(parent);
}

// Moves the window has not read yet merge: of a hundred posted at once it reads the last.
// A move never jumps over a button message or another window's move: between them each
// stretch of moves merges on its own.
TEST_F(WindowLoopTest, UnreadMovesMergeButNotAcrossOtherInput) {
  std::vector<std::pair<HWND, std::pair<UINT, int>>> seen;
  g_handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP) {
      seen.push_back({hwnd, {message, GET_X_LPARAM(lParam)}});
    }
    return kDefault;
  };
  HWND a = MakeWindow(), b = MakeWindow();
  auto drain = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  };
  drain();
  seen.clear();
  for (int x = 1; x <= 100; ++x) PostMessageW(a, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 5));
  drain();
  using Seen = std::vector<std::pair<HWND, std::pair<UINT, int>>>;
  EXPECT_EQ(seen, (Seen{{a, {WM_MOUSEMOVE, 100}}}));

  seen.clear();
  const std::pair<HWND, std::pair<UINT, int>> posts[] = {
      {a, {WM_MOUSEMOVE, 1}}, {a, {WM_MOUSEMOVE, 2}}, {a, {WM_LBUTTONDOWN, 3}}, {a, {WM_MOUSEMOVE, 4}},
      {a, {WM_MOUSEMOVE, 5}}, {b, {WM_MOUSEMOVE, 6}}, {a, {WM_MOUSEMOVE, 7}},  {a, {WM_LBUTTONUP, 8}},
      {a, {WM_MOUSEMOVE, 9}},
  };
  for (const auto& [hwnd, m] : posts) PostMessageW(hwnd, m.first, 0, MAKELPARAM(m.second, 5));
  drain();
  EXPECT_EQ(seen, (Seen{{a, {WM_MOUSEMOVE, 2}},
                        {a, {WM_LBUTTONDOWN, 3}},
                        {a, {WM_MOUSEMOVE, 5}},
                        {b, {WM_MOUSEMOVE, 6}},
                        {a, {WM_MOUSEMOVE, 7}},
                        {a, {WM_LBUTTONUP, 8}},
                        {a, {WM_MOUSEMOVE, 9}}}));
  DestroyWindow(a);
  DestroyWindow(b);
  g_handler = nullptr;
}

}  // namespace
