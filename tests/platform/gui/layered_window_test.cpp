// A layered window under a real X server maps and shows its pixels (on the ARGB visual when
// the server has one). Skips without a display.
#include <gtest/gtest.h>

#include "platform/gui/window.h"
#include "tests/support/skip_for_want_of.h"

using namespace platform;

TEST(LayeredWindowTest, ALayeredWindowMapsUnderX11) {
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("no X display");
  RegisterWindowClass(L"LayeredTest", DefWindowProcW);
  HWND hwnd = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT, L"LayeredTest", nullptr, WS_POPUPWINDOW, 30, 30, 0,
                              0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // Premultiplied: alpha 0x80 over a colour of 0x40, 0x20, 0x10.
  const std::vector<uint32_t> pixels(64 * 32, 0x80402010u);
  ASSERT_TRUE(UpdateLayeredWindow(hwnd, pixels, 64, 32));
  ShowWindow(hwnd, SW_SHOWNA);
  RECT r;
  GetWindowRect(hwnd, &r);
  EXPECT_EQ(r.right - r.left, 64);
  uint32_t pixel = 0;
  const bool shown = WaitUntil([&] { return ReadShownPixel(hwnd, 10, 10, &pixel) && pixel == 0x402010; }, 5000);
  EXPECT_TRUE(shown) << std::hex << pixel;
  EXPECT_FALSE(UpdateLayeredWindow(hwnd, pixels, 64, 64));  // short pixel block
  DestroyWindow(hwnd);
}
