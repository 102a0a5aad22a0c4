// Window screenshots: the PNG a window is saved as decodes (chunk CRCs, zlib stream, rows)
// to exactly the window's pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/gui/canvas.h"
#include "platform/gui/png_file.h"
#include "platform/gui/window.h"

namespace {

namespace fs = std::filesystem;

uint32_t U32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// A strict reader of what EncodePng writes: signature, IHDR (8-bit RGB), IDAT, IEND, every
// CRC checked, rows with filter 0. Empty on any fault.
std::vector<uint32_t> DecodePng(const std::string& png, int* width, int* height) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
  std::string idat;
  std::vector<std::string> types;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = U32(png, at);
    if (at + 12 + length > png.size()) return {};
    const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), 4 + length);
    if (crc != U32(png, at + 8 + length)) return {};
    types.push_back(type);
    if (type == "IHDR") {
      *width = static_cast<int>(U32(data, 0));
      *height = static_cast<int>(U32(data, 4));
      if (data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5)) return {};
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + length;
  }
  if (types != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return {};
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(*width);
  std::string raw(rowBytes * static_cast<size_t>(*height), '\0');
  uLongf rawSize = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                 idat.size()) != Z_OK ||
      rawSize != raw.size()) {
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < *height; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(raw.data()) + rowBytes * static_cast<size_t>(y);
    if (row[0] != 0) return {};
    for (int x = 0; x < *width; ++x) pixels.push_back((row[1 + 3 * x] << 16) | (row[2 + 3 * x] << 8) | row[3 + 3 * x]);
  }
  return pixels;
}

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
  platform::HBRUSH red = platform::CreateSolidBrush(0x000000FF), blue = platform::CreateSolidBrush(0x00FF8000);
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
  EXPECT_FALSE(fs::exists(folder / "window.png.part"));
  // The system's own reader agrees, where there is one.
  if (std::system("command -v file >/dev/null 2>&1") == 0) {
    const std::string command = "file -b '" + file.string() + "' | grep -q 'PNG image data, 37 x 23, 8-bit/color RGB'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }

  // Screenshots go to LUMENIX_SCREENSHOT_DIR only, numbered in order, names made file-safe.
  ::unsetenv("LUMENIX_SCREENSHOT_DIR");
  EXPECT_FALSE(platform::SaveWindowScreenshot(hwnd, "none"));
  ::setenv("LUMENIX_SCREENSHOT_DIR", folder.c_str(), 1);
  EXPECT_TRUE(platform::SaveWindowScreenshot(hwnd, "install"));
  EXPECT_TRUE(platform::SaveWindowScreenshot(hwnd, "a/b"));
  ::unsetenv("LUMENIX_SCREENSHOT_DIR");
  EXPECT_TRUE(fs::exists(folder / "01-install.png"));
  EXPECT_TRUE(fs::exists(folder / "02-a_b.png"));

  // No window, no file; a folder that does not exist fails without leaving a part file.
  platform::DestroyWindow(hwnd);
  EXPECT_FALSE(platform::SaveWindowPng(hwnd, (folder / "gone.png").string()));
  EXPECT_FALSE(fs::exists(folder / "gone.png"));
  EXPECT_FALSE(platform::WritePngFile((folder / "missing/x.png").string(), shown, 37, 23));
  EXPECT_TRUE(platform::EncodePng(shown, 36, 23).empty());
  EXPECT_TRUE(platform::EncodePng({}, 0, 0).empty());
  platform::DeleteObject(red);
  platform::DeleteObject(blue);
  fs::remove_all(folder);
}
