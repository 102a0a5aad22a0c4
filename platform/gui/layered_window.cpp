// Layered windows: a top-level window whose image carries per-pixel alpha.
#include <algorithm>

#include "platform/gui/window_internal.h"

namespace platform {

using namespace detail;

bool IsLayeredWindowSupported() { return CurrentBackend().ShowsLayeredAlpha(); }

BOOL UpdateLayeredWindow(HWND hwnd, const std::vector<uint32_t>& pixels, int width, int height) {
  auto window = Find(hwnd);
  if (!window || width < 0 || height < 0) return 0;
  // Fewer pixels than width times height fails; any past that count are left out of the copy.
  if (pixels.size() < static_cast<size_t>(width) * height) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // Only a top-level window with a surface and WS_EX_LAYERED takes an image; these fields are
    // read under the windows lock.
    if (window->parent || !window->surface || !(window->exStyle & WS_EX_LAYERED)) return 0;
  }
  RECT r;
  GetWindowRect(hwnd, &r);
  // The window takes the image's size first, so a 64x32 image makes a 100x100 window 64x32.
  if (r.right - r.left != width || r.bottom - r.top != height) {
    SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  {
    std::lock_guard<std::mutex> lock(window->surface->mutex);
    // Resize comes before the copy so that the surface holds width times height pixels to copy
    // into.
    window->surface->Resize(width, height, 0);
    std::copy_n(pixels.begin(), static_cast<size_t>(width) * height, window->surface->pixels.begin());
  }
  CurrentBackend().Present(window, RECT{0, 0, width, height});
  return 1;
}

}  // namespace platform
