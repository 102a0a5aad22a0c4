/*
 * Test helpers for the control tests. Canvas makes a memory context over a compatible bitmap,
 * fills it with a background, and on destruction puts the original bitmap back before freeing its
 * own. CommandSink registers a window class whose procedure finds its sink through the window's
 * user data and records each WM_COMMAND there. The font helpers pin a monospaced face once per
 * process and measure text in it.
 */
#include "tests/setup/toolkit/ctrl_test_support.h"

#include <cwchar>

#include "platform/gui/fonts.h"

using namespace platform;

namespace ctrltest {

Canvas::Canvas(int width, int height, COLORREF background) {
  dc_ = CreateCompatibleDC(nullptr);
  bitmap_ = CreateCompatibleBitmap(dc_, width, height);
  // old_ keeps the bitmap the context came with, so the destructor can select it back; a bitmap
  // still selected into a context should not be deleted.
  old_ = SelectObject(dc_, bitmap_);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all{0, 0, width, height};
  FillRect(dc_, &all, brush);
  DeleteObject(brush);
}

Canvas::~Canvas() {
  SelectObject(dc_, old_);
  DeleteObject(bitmap_);
  DeleteDC(dc_);
}

// GetPixel returns a COLORREF, so probes compare directly against COLORREF constants.
COLORREF Canvas::At(int x, int y) const { return GetPixel(dc_, x, y); }

int Canvas::CountInRow(int y, int x0, int x1, COLORREF colour) const {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += At(x, y) == colour ? 1 : 0;
  return n;
}

SolidBitmap::SolidBitmap(int width, int height, COLORREF colour) {
  // The pixels pass through ColorRefToPixel because CreateBitmap takes raw 32-bit pixel data
  // rather than COLORREF values.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, ColorRefToPixel(colour));
  bitmap_ = CreateBitmap(width, height, 1, 32, pixels.data());
}

SolidBitmap::~SolidBitmap() { DeleteObject(bitmap_); }

namespace {

const wchar_t kSinkClass[] = L"LumenixCtrlTestSink";

LRESULT SinkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // The user data is null until the constructor's SetWindowLongPtrW runs, so any command that
    // arrives earlier is answered with 0 and not recorded.
    if (auto* sink = reinterpret_cast<CommandSink*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
      sink->commands.emplace_back(wParam, lParam);
      // The hook runs after the command has been appended, so it already sees that command in
      // commands.
      if (sink->onCommand) sink->onCommand(*sink);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

CommandSink::CommandSink() {
  RegisterWindowClass(kSinkClass, SinkProc);
  hwnd_ = CreateWindowExW(0, kSinkClass, L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
}

CommandSink::~CommandSink() { DestroyWindow(hwnd_); }

HFONT CreateMonoFont(int pixelHeight) {
  // A function-local static runs the pinning once per process, and C++ guarantees that
  // initialization happens only once even when several threads call this at the same time.
  static const bool pinned = [] {
    PinFontFile(L"Lumenix Test Mono", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    return true;
  }();
  (void)pinned;
  LOGFONTW font;
  // A negative lfHeight asks GDI for a character height in pixels rather than a cell height.
  font.lfHeight = -pixelHeight;
  std::wcsncpy(font.lfFaceName, L"Lumenix Test Mono", LF_FACESIZE - 1);
  return CreateFontIndirectW(&font);
}

int MonoWidth(HFONT font, const std::wstring& text) {
  HDC dc = CreateCompatibleDC(nullptr);
  // A private context is used so that measuring never changes the font selected in a caller's
  // context.
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size;
  GetTextExtentPointW(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  DeleteDC(dc);
  return size.cx;
}

}  // namespace ctrltest
