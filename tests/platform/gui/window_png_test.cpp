// Window screenshots: the PNG a window is saved as decodes (chunk CRCs, zlib stream, rows)
// to exactly the window's pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gui/canvas.h"
#include "platform/gui/png_file.h"
#include "platform/gui/window.h"
#include "tests/support/png_reader.h"

namespace {

namespace fs = std::filesystem;
using testsupport::DecodePng;

// Hands every message to the default procedure, so the window's pixels are only what the test
// fills in.
platform::LRESULT PlainProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  return platform::DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

TEST(WindowPng, SavedWindowDecodesToItsPixelsAndScreenshotsAreNumbered) {
  platform::SelectWindowBackend(platform::WindowBackend::Memory);
  ASSERT_TRUE(platform::RegisterWindowClass(L"LumenixPngTest", PlainProc));
  platform::HWND hwnd = platform::CreateWindowExW(0, L"LumenixPngTest", L"png", platform::WS_POPUP, 10, 10, 37, 23,
                                                  nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  platform::HDC dc = platform::GetDC(hwnd);
  // The brushes take 0x00BBGGRR and the window's pixels read back as 0xRRGGBB: 0x000000FF is red
  // and reads 0xFF0000, 0x00FF8000 reads 0x0080FF.
  platform::HBRUSH red = platform::CreateSolidBrush(0x000000FF), blue = platform::CreateSolidBrush(0x00FF8000);
  // The right rectangle starts at row 5, so the test checks only the bottom-right pixel: row 22,
  // column 36, index 22 * 37 + 36 = 850.
  const platform::RECT left{0, 0, 20, 23}, right{20, 5, 37, 23};
  platform::FillRect(dc, &left, red);
  platform::FillRect(dc, &right, blue);
  platform::ReleaseDC(hwnd, dc);

  int width = 0, height = 0;
  const std::vector<uint32_t> shown = platform::GetWindowPixels(hwnd, &width, &height);
  ASSERT_EQ(width, 37);
  ASSERT_EQ(height, 23);
  ASSERT_EQ(shown[0], 0xFF0000u);
  ASSERT_EQ(shown[22 * 37 + 36], 0x0080FFu);

  // The process id in the folder's name keeps test runs that share the temp directory apart.
  const fs::path folder = fs::temp_directory_path() / ("lumenix_png_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path file = folder / "window.png";
  ASSERT_TRUE(platform::SaveWindowPng(hwnd, file.string()));
  std::ifstream in(file, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int decodedWidth = 0, decodedHeight = 0;
  EXPECT_EQ(DecodePng(png, &decodedWidth, &decodedHeight), shown);
  EXPECT_EQ(decodedWidth, 37);
  EXPECT_EQ(decodedHeight, 23);
  // The save must not leave its .part file behind once the PNG is written.
  EXPECT_FALSE(fs::exists(folder / "window.png.part"));
  // The system's own reader agrees, where there is one.
  if (std::system("command -v file >/dev/null 2>&1") == 0) {
    // The file tool reads the header independently: 37 x 23, 8 bits per channel, RGB with no
    // alpha.
    const std::string command = "file -b '" + file.string() + "' | grep -q 'PNG image data, 37 x 23, 8-bit/color RGB'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // Screenshots go to LUMENIX_SCREENSHOT_DIR only, numbered in order, names made file-safe.
  ::unsetenv("LUMENIX_SCREENSHOT_DIR");
  // With the variable unset there is nowhere to put a screenshot, so the save fails.
  EXPECT_FALSE(platform::SaveWindowScreenshot(hwnd, "none"));
  ::setenv("LUMENIX_SCREENSHOT_DIR", folder.c_str(), 1);
  EXPECT_TRUE(platform::SaveWindowScreenshot(hwnd, "install"));
  // The slash becomes an underscore, and the count goes on from 01 to 02.
  EXPECT_TRUE(platform::SaveWindowScreenshot(hwnd, "a/b"));
  ::unsetenv("LUMENIX_SCREENSHOT_DIR");
  EXPECT_TRUE(fs::exists(folder / "01-install.png"));
  EXPECT_TRUE(fs::exists(folder / "02-a_b.png"));

  // No window, no file; a folder that does not exist fails without leaving a part file.
  platform::DestroyWindow(hwnd);
  // The handle is stale after DestroyWindow, so the save fails and writes nothing.
  EXPECT_FALSE(platform::SaveWindowPng(hwnd, (folder / "gone.png").string()));
  EXPECT_FALSE(fs::exists(folder / "gone.png"));
  EXPECT_FALSE(platform::WritePngFile((folder / "missing/x.png").string(), shown, 37, 23));
  // 851 pixels do not match 36 x 23 = 828, so nothing is encoded; a 0 x 0 image also gives an
  // empty result.
  EXPECT_TRUE(platform::EncodePng(shown, 36, 23).empty());
  EXPECT_TRUE(platform::EncodePng({}, 0, 0).empty());
  platform::DeleteObject(red);
  platform::DeleteObject(blue);
  fs::remove_all(folder);
}
