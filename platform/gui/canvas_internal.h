// Internal state of device contexts and drawing objects.
#pragma once

#include <atomic>
#include <memory>

#include "platform/gui/canvas.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window_internal.h"

namespace platform {

namespace detail {
// Counts the contexts and drawing objects alive (GetGdiObjectCount).
struct LiveGdiCount {
  static std::atomic<int> count;
  LiveGdiCount() { count.fetch_add(1, std::memory_order_relaxed); }
  LiveGdiCount(const LiveGdiCount&) : LiveGdiCount() {}
  LiveGdiCount& operator=(const LiveGdiCount&) { return *this; }
  ~LiveGdiCount() { count.fetch_sub(1, std::memory_order_relaxed); }
};
}  // namespace detail

struct GdiObject {
  detail::LiveGdiCount live;
  enum class Kind { Bitmap, Brush, Font } kind = Kind::Brush;
  bool stock = false;
  // Contexts holding it. Atomic: stock objects sit in every new context, and contexts
  // are made and released on many threads at once.
  std::atomic<int> selected{0};
  std::shared_ptr<detail::PixelBuffer> bitmap;
  int bitsPerPixel = 32;
  COLORREF colour = 0;
  LOGFONTW font;
};

struct HDC__ {
  detail::LiveGdiCount live;
  bool isWindow = false;
  HWND hwnd = nullptr;
  std::shared_ptr<detail::PixelBuffer> surface;  // window contexts
  HGDIOBJ bitmap = nullptr;                      // memory contexts
  HGDIOBJ ownBitmap = nullptr;                   // a memory context's default 1 x 1 bitmap
  HGDIOBJ font = nullptr;
  HGDIOBJ brush = nullptr;
  COLORREF textColour = 0;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  bool drew = false;
  RECT dirty;  // buffer coordinates drawn since GetDC
};

namespace detail {

// Where a context draws: its buffer, the origin of its coordinates in the buffer and the
// clip rectangle in buffer coordinates. The buffer is locked while the target lives.
struct DrawTarget {
  std::shared_ptr<PixelBuffer> buffer;
  int originX = 0;
  int originY = 0;
  RECT clip;
};
bool GetDrawTarget(HDC hdc, DrawTarget* target);
void NoteDrawn(HDC hdc, const RECT& bufferRect);
FontSpec FontSpecOf(const LOGFONTW& font, int dpi);
HFONT CurrentFont(HDC hdc);
// The text layer of the context's current font.
std::shared_ptr<FontRenderer> RendererOf(HDC hdc);
// Draws one shaped line with its cell's top-left corner at (x, y) in the context's
// coordinates, clipped to clip (context coordinates, null for none), in the text colour.
void DrawTextLine(HDC hdc, int x, int y, const std::wstring& text, const RECT* clip);

}  // namespace detail
}  // namespace platform
