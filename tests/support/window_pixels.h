// A rectangle of a top-level window's pixels as the window layer holds them (0x00RRGGBB, row
// by row), for comparing with what the X server shows of the same rectangle.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace testsupport {

inline std::vector<uint32_t> WindowPixelsIn(platform::HWND top, const platform::RECT& r) {
  int width = 0, height = 0;
  const std::vector<uint32_t> all = platform::GetWindowPixels(top, &width, &height);
  std::vector<uint32_t> block;
  for (int y = r.top; y < r.bottom && y < height; ++y) {
    for (int x = r.left; x < r.right && x < width; ++x) block.push_back(all[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
  }
  return block;
}

}  // namespace testsupport
