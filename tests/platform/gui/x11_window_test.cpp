// The X11 backend under a real X server (Xvfb in CI): a window maps, draws, and a pixel
// read back from the server has the colour drawn; an edit field takes a click, keys and a
// paste of the CLIPBOARD selection sent by another X client. Skips without a display.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/x11_client.h"

using namespace platform;

namespace {

LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{0, 0, 120, 80};
    HBRUSH brush = CreateSolidBrush(RGB(0x20, 0x80, 0xE0));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(X11WindowTest, AWindowMapsDrawsAndReadsBack) {
  if (!SelectWindowBackend(WindowBackend::X11)) GTEST_SKIP() << "no X display";
  RegisterWindowClass(L"X11Test", Proc);
  HWND hwnd = CreateWindowExW(0, L"X11Test", L"Lumenix 安装", WS_POPUP | WS_VISIBLE, 40, 40, 120, 80, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  uint32_t pixel = 0;
  const bool shown = WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return ReadShownPixel(hwnd, 60, 40, &pixel) && pixel == 0x2080E0;
      },
      5000);
  EXPECT_TRUE(shown) << std::hex << pixel;
  DestroyWindow(hwnd);
}

// Serves the thread's messages until done holds or five seconds pass.
bool PumpUntil(const std::function<bool()>& done) {
  return WaitUntil(
      [&] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        return done();
      },
      5000);
}

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ctrl+V pastes the text another client put on the CLIPBOARD selection, UTF-8 included; with
// no owner it pastes nothing, and Ctrl never types its letter.
TEST(X11WindowTest, CtrlVInAnEditPastesTheClipboardOfAnotherClient) {
  if (!SelectWindowBackend(WindowBackend::X11)) GTEST_SKIP() << "no X display";
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  RegisterWindowClass(L"X11EditTest", PlainProc);
  const std::wstring title = L"Lumenix paste test";
  HWND hwnd = CreateWindowExW(0, L"X11EditTest", title.c_str(), WS_POPUP | WS_VISIBLE, 60, 60, 600, 80, nullptr,
                              nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  HWND edit = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 44, 20, 505, 26,
                              hwnd, nullptr, nullptr, nullptr);
  SetWindowTextW(edit, L"/opt");
  ::Window window = 0;
  ASSERT_TRUE(PumpUntil([&] { return (window = user.FindWindow(WideToMultiByte(CP_UTF8, title))) != 0; }));

  user.Click(window, 300, 30);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit; }));
  user.Key(window, XK_End);
  {
    testsupport::X11ClipboardOwner owner("/Tarvex/Lumenix 路径\nnot this line");
    ASSERT_TRUE(owner.Owns());
    user.Key(window, XK_v, ControlMask);
    EXPECT_TRUE(PumpUntil([&] { return GetWindowTextString(edit) == L"/opt/Tarvex/Lumenix 路径"; }))
        << WideToMultiByte(CP_UTF8, GetWindowTextString(edit));
    EXPECT_EQ(owner.Requests(), 1);
  }
  // Nobody owns the selection now: Ctrl+V pastes nothing; the next key still types.
  user.Key(window, XK_v, ControlMask);
  user.Key(window, XK_x);
  EXPECT_TRUE(PumpUntil([&] { return GetWindowTextString(edit) == L"/opt/Tarvex/Lumenix 路径x"; }))
      << WideToMultiByte(CP_UTF8, GetWindowTextString(edit));
  EXPECT_TRUE(testsupport::FieldShowsText(edit, L"/opt/Tarvex/Lumenix 路径x", true));
  DestroyWindow(hwnd);
}

}  // namespace
