// The in-memory backend: windows exist only as the layer's pixel copies; what is "shown"
// is that copy. Tests drive it through InjectMouse and InjectKey; its clipboard is the process's own.
#include <atomic>
#include <mutex>

#include "platform/codepage.h"
#include "platform/gui/window_internal.h"

namespace platform {
namespace detail {
namespace {

// The reported screen size until SetMemoryScreenSize changes it; atomic because any thread may
// read it.
std::atomic<int> g_screenWidth{1280};
std::atomic<int> g_screenHeight{1024};
// Guards g_clipboard, which every backend instance and SetMemoryClipboardText share.
std::mutex g_clipboardMutex;
std::string g_clipboard;  // UTF-8

class MemoryBackend : public Backend {
 public:
  WindowBackend Kind() const override { return WindowBackend::Memory; }
  // Window calls do nothing, so the surface's pixels are all that is shown.
  void Create(const std::shared_ptr<Window>&) override {}
  void Destroy(const std::shared_ptr<Window>&) override {}
  void Show(const std::shared_ptr<Window>&, bool) override {}
  void Minimize(const std::shared_ptr<Window>&) override {}
  void Move(const std::shared_ptr<Window>&) override {}
  void SetTitle(const std::shared_ptr<Window>&) override {}
  void Present(const std::shared_ptr<Window>&, const RECT&) override {}
  // Reads under the surface mutex, row by row: with width 100, the point (3,2) is index 2*100+3 =
  // 203. A point outside the surface gives false.
  bool ReadShownPixel(const std::shared_ptr<Window>& window, int x, int y, uint32_t* pixel) override {
    std::lock_guard<std::mutex> lock(window->surface->mutex);
    if (x < 0 || y < 0 || x >= window->surface->width || y >= window->surface->height) return false;
    *pixel = window->surface->pixels[static_cast<size_t>(y) * window->surface->width + x];
    return true;
  }
  bool ReadClipboard(std::string* utf8) override {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    *utf8 = g_clipboard;
    // An empty clipboard gives false, after *utf8 has already been set to the empty text.
    return !utf8->empty();
  }
  void WriteClipboard(const std::string& utf8) override {
    std::lock_guard<std::mutex> lock(g_clipboardMutex);
    g_clipboard = utf8;
  }
  int ScreenWidth() override { return g_screenWidth; }
  int ScreenHeight() override { return g_screenHeight; }
};

}  // namespace

std::unique_ptr<Backend> MakeMemoryBackend() { return std::make_unique<MemoryBackend>(); }

}  // namespace detail

void SetMemoryClipboardText(const std::wstring& text) {
  std::lock_guard<std::mutex> lock(detail::g_clipboardMutex);
  // Stored as UTF-8, the same encoding that WriteClipboard stores and ReadClipboard returns.
  detail::g_clipboard = WideToMultiByte(CP_UTF8, text);
}

void SetMemoryScreenSize(int width, int height) {
  detail::g_screenWidth = width;
  detail::g_screenHeight = height;
}

}  // namespace platform
