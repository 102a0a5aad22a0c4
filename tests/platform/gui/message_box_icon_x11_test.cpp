// The system message box's icon, on an X server of the test's own (Xvfb; skipped without it),
// its pixels read back from the server by another client: a box asked for the error icon (as the
// folder browser's is, for a typed path that names no folder) shows it left of its text, a red
// disc crossed in white; a box asked for none shows none.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"

using namespace platform;

namespace {

constexpr uint32_t kErrorRed = 0xD0392B, kWhite = 0xFFFFFF, kButtonBlue = 0x3A7AC0;

TEST(MessageBoxIconX11Test, TheErrorIconShowsLeftOfTheTextWhenAskedFor) {
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  const struct {
    UINT type;
    bool icon;
    std::wstring title;
  } cases[] = {{MB_OK | MB_ICONERROR, true, L"Lumenix error box"}, {MB_OK, false, L"Lumenix plain box"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, c.title));
    std::atomic<bool> done{false};
    std::thread asker([&] {
      MessageBoxW(nullptr, L"/opt/gone\n\nThe folder does not exist.", c.title.c_str(), c.type);
      done = true;
    });
    // Shown once its button is: the face and its icon are drawn before the parts.
    ::Window box = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    const bool shown = WaitUntil(
        [&] {
          if (!box) box = user.FindWindow(WideToMultiByte(CP_UTF8, c.title));
          int x = 0, y = 0;
          if (!box || !user.Place(box, &x, &y, &width, &height)) return false;
          pixels = user.Pixels(box, 0, 0, width, height);
          return std::count(pixels.begin(), pixels.end(), kButtonBlue) > 100;
        },
        10000);
    EXPECT_TRUE(shown) << "the box is not shown";
    // The red pixels' bounds: a square of the icon's size, left of the text, its centre white.
    int left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if (pixels.empty() || pixels[static_cast<size_t>(y) * width + x] != kErrorRed) continue;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
    if (c.icon) {
      EXPECT_TRUE(right - left + 1 >= 28 && right - left + 1 <= 32 && bottom - top + 1 >= 28 && bottom - top + 1 <= 32)
          << "red from " << left << "," << top << " to " << right << "," << bottom;
      EXPECT_LT(right, 60) << "not at the text's left";
      if (right >= 0) {
        EXPECT_EQ(pixels[static_cast<size_t>((top + bottom) / 2) * width + (left + right) / 2], kWhite) << "no cross";
      }
    } else {
      EXPECT_EQ(right, -1) << "an icon shows";
    }
    // Closed as the window manager's close button would.
    WaitUntil(
        [&] {
          if (HWND open = FindWindowW(nullptr, c.title.c_str())) PostMessageW(open, WM_CLOSE, 0, 0);
          return done.load();
        },
        10000);
    asker.join();
  }
  SelectWindowBackend(WindowBackend::Memory);
}

}  // namespace
