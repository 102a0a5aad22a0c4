// Window screenshots as PNG files.
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/gui/png_file.h"
#include "platform/gui/window.h"

namespace platform {

// Writes nothing when no pixels come back; width and height are read only after GetWindowPixels
// has filled them.
bool SaveWindowPng(HWND hwnd, const std::string& path) {
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(hwnd, &width, &height);
  return !pixels.empty() && WritePngFile(path, pixels, width, height);
}

bool SaveWindowScreenshot(HWND hwnd, const std::string& name) {
  // Shared by all calls and threads, so each shot gets its own prefix, e.g. the third is
  // "03-<name>.png".
  static std::atomic<int> counter{0};
  const char* folder = std::getenv("LUMENIX_SCREENSHOT_DIR");
  if (!folder || !*folder) return false;
  std::string leaf;
  // Slashes, backslashes and NULs become underscores, keeping the file inside the folder.
  for (char c : name) leaf += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  char number[16];
  std::snprintf(number, sizeof(number), "%02d-", ++counter);
  return SaveWindowPng(hwnd, std::string(folder) + "/" + number + leaf + ".png");
}

}  // namespace platform
