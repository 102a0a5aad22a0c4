// The X11 backend under a real X server (Xvfb in CI): a window maps, draws, and a pixel
// read back from the server has the colour drawn. Skips without a display.
#include <gtest/gtest.h>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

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

}  // namespace
