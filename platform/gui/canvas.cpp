// Device contexts, bitmaps, brushes, fonts, blits and fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gui/canvas_internal.h"
#include "platform/resources.h"

namespace platform {
using namespace detail;

namespace {

// Builds a brush flagged stock, which DeleteObject refuses, so the two stock brushes that
// GetStockObject creates once stay alive for the whole program.
HGDIOBJ MakeStockBrush(COLORREF colour) {
  auto* brush = new GdiObject();
  brush->kind = GdiObject::Kind::Brush;
  brush->stock = true;
  brush->colour = colour;
  return brush;
}

// The shared default font is built once, on the first call, and function-local static rules make
// that thread-safe. Its height of -12 asks FontSpecOf for a character height of 12 pixels.
HGDIOBJ StockFont() {
  static HGDIOBJ font = [] {
    auto* f = new GdiObject();
    f->kind = GdiObject::Kind::Font;
    f->stock = true;
    f->font.lfHeight = -12;
    return f;
  }();
  return font;
}

// Negative sizes are clamped to zero before the buffer is sized, so a bitmap always has a pixel
// buffer, which may be empty. bitsPerPixel is only recorded for GetObjectW to report, while
// storage is one 32-bit value per pixel.
HGDIOBJ NewBitmap(int width, int height, int bitsPerPixel) {
  auto* bitmap = new GdiObject();
  bitmap->kind = GdiObject::Kind::Bitmap;
  bitmap->bitsPerPixel = bitsPerPixel;
  bitmap->bitmap = std::make_shared<PixelBuffer>();
  bitmap->bitmap->Resize(std::max(width, 0), std::max(height, 0), 0);
  return bitmap;
}

// Zero-width, zero-height or inverted rectangles count as empty; for example {5,5,5,9} holds no
// pixels.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Intersects without checking for emptiness: disjoint inputs give an inverted rectangle, which
// callers must test with Empty.
RECT Clip(RECT r, const RECT& by) {
  r.left = std::max(r.left, by.left);
  r.top = std::max(r.top, by.top);
  r.right = std::min(r.right, by.right);
  r.bottom = std::min(r.bottom, by.bottom);
  return r;
}

}  // namespace

namespace detail {

// Backing store for the count that GetGdiObjectCount returns.
std::atomic<int> LiveGdiCount::count{0};

// Resolves a context to the buffer it draws into, the offset of its origin in that buffer, and a
// clip in buffer coordinates. A window context draws into its top-level window's shared surface at
// the child's offset, clipped to the child's client area. For example, a child at (10,20) with a
// 100x50 client area clips to {10,20,110,70}. A memory context draws into its selected bitmap from
// (0,0).
bool GetDrawTarget(HDC hdc, DrawTarget* target) {
  if (!hdc) return false;
  if (hdc->isWindow) {
    POINT offset;
    auto top = TopLevel(hdc->hwnd, &offset);
    RECT client;
    if (!top || !GetClientRect(hdc->hwnd, &client)) return false;
    target->buffer = top->surface;
    target->originX = offset.x;
    target->originY = offset.y;
    target->clip = RECT{offset.x, offset.y, offset.x + client.right, offset.y + client.bottom};
    return true;
  }
  if (!hdc->bitmap) return false;
  target->buffer = hdc->bitmap->bitmap;
  target->originX = 0;
  target->originY = 0;
  // 1 << 30 acts as no limit, because every drawing call here also clips to the buffer's own size.
  target->clip = RECT{0, 0, 1 << 30, 1 << 30};
  return true;
}

// Grows the dirty rectangle to the union of everything drawn. Only window contexts track it, and
// ReleaseDC presents it. The first rectangle replaces whatever dirty held, since drew stays false
// until then.
void NoteDrawn(HDC hdc, const RECT& r) {
  if (!hdc->isWindow || Empty(r)) return;
  if (!hdc->drew) {
    hdc->dirty = r;
    hdc->drew = true;
    return;
  }
  hdc->dirty.left = std::min(hdc->dirty.left, r.left);
  hdc->dirty.top = std::min(hdc->dirty.top, r.top);
  hdc->dirty.right = std::max(hdc->dirty.right, r.right);
  hdc->dirty.bottom = std::max(hdc->dirty.bottom, r.bottom);
}

// A negative height is taken as the character height. A positive height is a cell height scaled by
// 8/10, so 20 gives 16, and 1 gives 0, which is raised to 1. Zero falls back to 9 points at the
// given dpi, so 96 dpi gives MulDiv(9,96,72) = 12.
FontSpec FontSpecOf(const LOGFONTW& font, int dpi) {
  FontSpec spec;
  // The face name may fill all LF_FACESIZE characters with no terminator, so wcsnlen bounds its
  // length.
  spec.face = std::wstring(font.lfFaceName, wcsnlen(font.lfFaceName, LF_FACESIZE));
  if (font.lfHeight < 0) {
    spec.pixelHeight = -font.lfHeight;
  } else if (font.lfHeight > 0) {
    // A positive height is the cell height; the character height is a little less.
    spec.pixelHeight = std::max(1, font.lfHeight * 8 / 10);
  } else {
    spec.pixelHeight = MulDiv(9, dpi, 72);
  }
  // Weights of 600 and above count as bold.
  spec.bold = font.lfWeight >= 600;
  spec.italic = font.lfItalic != 0;
  spec.underline = font.lfUnderline != 0;
  return spec;
}

// A null context, or one with no font, falls back to the shared stock font, so callers always get
// a font.
HFONT CurrentFont(HDC hdc) { return hdc && hdc->font ? hdc->font : StockFont(); }

}  // namespace detail

// A window context draws into the surface of its top-level window and starts with the stock font
// and the white brush. A window with no top-level ancestor gives null.
HDC GetDC(HWND hwnd) {
  if (!hwnd) return CreateCompatibleDC(nullptr);  // the screen: for measuring and caps
  auto top = TopLevel(hwnd, nullptr);
  if (!top) return nullptr;
  auto* dc = new HDC__();
  dc->isWindow = true;
  dc->hwnd = hwnd;
  dc->surface = top->surface;
  dc->font = StockFont();
  dc->brush = GetStockObject(WHITE_BRUSH);
  return dc;
}

// If the window context drew anything, its dirty rectangle is merged into the surface's pending
// presented rectangle under the surface lock and then handed to the backend. After that the
// selections are released and the context is freed. Memory contexts go through DeleteDC instead.
int ReleaseDC(HWND hwnd, HDC hdc) {
  if (!hdc) return 0;
  if (!hdc->isWindow) return DeleteDC(hdc);
  if (hdc->drew) {
    if (auto top = TopLevel(hdc->hwnd, nullptr)) {
      if (top->surface) {
        std::lock_guard<std::mutex> lock(top->surface->mutex);
        PixelBuffer& surface = *top->surface;
        const RECT& r = hdc->dirty;
        // While an earlier present is still pending, the union of both rectangles is kept, so
        // nothing drawn is lost; otherwise the dirty rectangle starts a fresh one.
        surface.presentedRect = surface.presented ? RECT{std::min(surface.presentedRect.left, r.left),
                                                         std::min(surface.presentedRect.top, r.top),
                                                         std::max(surface.presentedRect.right, r.right),
                                                         std::max(surface.presentedRect.bottom, r.bottom)}
                                                  : r;
        surface.presented = true;
      }
      // This runs after the lock guard's scope has ended, so the backend is called without the
      // surface mutex held.
      CurrentBackend().Present(top, hdc->dirty);
    }
  }
  // Dropping these selection counts is what lets DeleteObject free the objects later.
  if (hdc->font) hdc->font->selected--;
  if (hdc->brush) hdc->brush->selected--;
  delete hdc;
  return 1;
}

// Every memory context starts with a private 1x1 bitmap, so GetDrawTarget always finds a bitmap
// even before the caller selects one.
HDC CreateCompatibleDC(HDC) {
  auto* dc = new HDC__();
  dc->ownBitmap = NewBitmap(1, 1, 1);
  dc->ownBitmap->stock = true;  // never deleted by DeleteObject; freed with the context
  dc->bitmap = dc->ownBitmap;
  // A count of 1 marks the private bitmap as held by this context.
  dc->bitmap->selected = 1;
  dc->font = StockFont();
  dc->brush = GetStockObject(WHITE_BRUSH);
  return dc;
}

// Window contexts are routed to ReleaseDC so their drawing still gets presented. For memory
// contexts, the private default bitmap is freed even when another bitmap is selected at the time,
// and the selected objects' counts drop.
BOOL DeleteDC(HDC hdc) {
  if (!hdc) return 0;
  if (hdc->isWindow) return ReleaseDC(hdc->hwnd, hdc);
  if (hdc->bitmap) hdc->bitmap->selected--;
  delete hdc->ownBitmap;
  if (hdc->font) hdc->font->selected--;
  if (hdc->brush) hdc->brush->selected--;
  delete hdc;
  return 1;
}

// Only pixel density, screen size and a fixed 32 bits per pixel are reported; every other index
// gives 0. Both density axes share the one screen DPI.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return GetScreenDpi();
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  return NewBitmap(width, height, 32);
}

// The plane count is ignored. Initial bits are copied only for 32-bit input, and the copy fills
// the whole buffer, so bits must hold width*height*4 bytes.
HBITMAP CreateBitmap(int width, int height, UINT, UINT bitsPerPixel, const void* bits) {
  if (width <= 0 || height <= 0) return nullptr;
  HBITMAP bitmap = NewBitmap(width, height, bitsPerPixel == 32 ? 32 : static_cast<int>(bitsPerPixel));
  if (bits && bitsPerPixel == 32) {
    std::memcpy(bitmap->bitmap->pixels.data(), bits, bitmap->bitmap->pixels.size() * 4);
  }
  return bitmap;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new GdiObject();
  brush->kind = GdiObject::Kind::Brush;
  // The top byte of the COLORREF is dropped, so only red, green and blue are stored.
  brush->colour = colour & 0xFFFFFF;
  return brush;
}

// Copies the caller's LOGFONTW and zeroes the last face-name character, so the face is always
// terminated within the array.
HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto* f = new GdiObject();
  f->kind = GdiObject::Kind::Font;
  f->font = *font;
  f->font.lfFaceName[LF_FACESIZE - 1] = 0;
  return f;
}

// Both stock brushes are created on the first call. The GUI font and system font indexes share the
// one stock font, and unknown indexes give null.
HGDIOBJ GetStockObject(int index) {
  static HGDIOBJ white = MakeStockBrush(0xFFFFFF);
  static HGDIOBJ black = MakeStockBrush(0x000000);
  switch (index) {
    case WHITE_BRUSH: return white;
    case BLACK_BRUSH: return black;
    case DEFAULT_GUI_FONT:
    case SYSTEM_FONT: return StockFont();
    default: return nullptr;
  }
}

// Puts the object in the context's slot for its kind and returns the previous occupant. Selection
// counts are adjusted so DeleteObject refuses objects still in use. Selecting the object already
// in its slot leaves its count unchanged. Bitmaps are refused for window contexts.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  if (!hdc || !object) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (object->kind) {
    case GdiObject::Kind::Bitmap:
      if (hdc->isWindow) return nullptr;
      slot = &hdc->bitmap;
      break;
    case GdiObject::Kind::Font: slot = &hdc->font; break;
    case GdiObject::Kind::Brush: slot = &hdc->brush; break;
  }
  HGDIOBJ old = *slot;
  if (old) old->selected--;
  object->selected++;
  *slot = object;
  return old;
}

int GetGdiObjectCount() { return LiveGdiCount::count.load(); }

// Refuses stock objects and any object still selected into a context; only unreferenced, non-stock
// objects are freed.
BOOL DeleteObject(HGDIOBJ object) {
  if (!object || object->stock) return 0;
  if (object->selected > 0) return 0;
  delete object;
  return 1;
}

// A null out pointer asks for the size needed, and a size that is too small gives 0. Bitmaps
// report width, height, recorded depth and 4 bytes per pixel per row, all read under the buffer
// lock. Brushes give 0.
int GetObjectW(HGDIOBJ object, int size, void* out) {
  if (!object) return 0;
  if (object->kind == GdiObject::Kind::Bitmap) {
    if (!out) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm;
    std::lock_guard<std::mutex> lock(object->bitmap->mutex);
    bm.bmWidth = object->bitmap->width;
    bm.bmHeight = object->bitmap->height;
    bm.bmBitsPixel = static_cast<uint16_t>(object->bitsPerPixel);
    bm.bmWidthBytes = bm.bmWidth * 4;
    *static_cast<BITMAP*>(out) = bm;
    return sizeof(BITMAP);
  }
  if (object->kind == GdiObject::Kind::Font) {
    if (!out) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    *static_cast<LOGFONTW*>(out) = object->font;
    return sizeof(LOGFONTW);
  }
  return 0;
}

// Copies at most the bitmap's byte size, width*height*4, and returns the count copied; asking for
// 1000 bytes of a 10x10 bitmap copies 400.
long GetBitmapBits(HBITMAP bitmap, long bytes, void* out) {
  if (!bitmap || bitmap->kind != GdiObject::Kind::Bitmap || !out || bytes <= 0) return 0;
  std::lock_guard<std::mutex> lock(bitmap->bitmap->mutex);
  const long total = static_cast<long>(bitmap->bitmap->pixels.size() * 4);
  const long n = std::min(bytes, total);
  std::memcpy(out, bitmap->bitmap->pixels.data(), static_cast<size_t>(n));
  return n;
}

// Works like GetBitmapBits in reverse: the write is capped at the buffer size, and any extra input
// bytes are ignored.
long SetBitmapBits(HBITMAP bitmap, DWORD bytes, const void* bits) {
  if (!bitmap || bitmap->kind != GdiObject::Kind::Bitmap || !bits) return 0;
  std::lock_guard<std::mutex> lock(bitmap->bitmap->mutex);
  const long total = static_cast<long>(bitmap->bitmap->pixels.size() * 4);
  const long n = std::min(static_cast<long>(bytes), total);
  std::memcpy(bitmap->bitmap->pixels.data(), bits, static_cast<size_t>(n));
  return n;
}

// The name is mapped to a numeric id. A negative id or a missing resource gives null, and
// otherwise the resource bytes are parsed as a BMP file.
HBITMAP LoadBitmapW(HINSTANCE, const wchar_t* name) {
  const int id = ResourceId(name);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (id < 0 || !FindResourceData("BITMAP", id, &data, &size)) return nullptr;
  return LoadBitmapFromBmp(data, size);
}

// Parses 24-bit or 32-bit BMP data, uncompressed or bitfields, into a top-down 32-bit bitmap. The
// two lambdas read little-endian fields.
HBITMAP LoadBitmapFromBmp(const unsigned char* data, size_t size) {
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                 (static_cast<uint32_t>(data[at + 3]) << 24));
  };
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(data[at] | (data[at + 1] << 8)); };
  // 54 bytes covers the 14-byte file header plus the 40-byte info header, so every field read
  // below lies inside the data.
  if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return nullptr;
  const uint32_t offset = u32(10);
  const int32_t width = static_cast<int32_t>(u32(18));
  const int32_t rawHeight = static_cast<int32_t>(u32(22));
  const uint32_t bpp = u16(28);
  const uint32_t compression = u32(30);
  if (width <= 0 || rawHeight == 0 || (bpp != 24 && bpp != 32) || (compression != 0 && compression != 3)) {
    return nullptr;
  }
  // A positive height means rows are stored bottom to top. A negative height means top down, and
  // its magnitude is the row count.
  const bool bottomUp = rawHeight > 0;
  const int32_t height = bottomUp ? rawHeight : -rawHeight;
  // Rows are padded to a multiple of 4 bytes: width 3 at 24 bpp is 9 bytes, stored as 12.
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  // Dividing instead of multiplying keeps this check free of overflow; 120 bytes after the offset
  // with a stride of 12 allows at most 10 rows.
  if (offset > size || (size - offset) / stride < static_cast<size_t>(height)) return nullptr;
  HBITMAP bitmap = NewBitmap(width, height, 32);
  auto& pixels = bitmap->bitmap->pixels;
  for (int32_t y = 0; y < height; ++y) {
    const unsigned char* row = data + offset + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
    for (int32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + static_cast<size_t>(x) * (bpp / 8);
      // The three file bytes are packed low to high in file order. 24-bit images leave the top
      // byte 0, while 32-bit images put the fourth byte there.
      uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16);
      if (bpp == 32) value |= static_cast<uint32_t>(p[3]) << 24;
      pixels[static_cast<size_t>(y) * width + x] = value;
    }
  }
  return bitmap;
}

// Only SRCCOPY, BLACKNESS and WHITENESS are handled, and any other raster op returns 0. The
// destination is clipped to its clip and buffer first. The matching source rectangle is then
// clipped the same way and mapped back, so both reads and writes stay in range.
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop) {
  DrawTarget to, from;
  if (!GetDrawTarget(dst, &to)) return 0;
  const bool fill = rop == BLACKNESS || rop == WHITENESS;
  if (!fill && (rop != SRCCOPY || !GetDrawTarget(src, &from))) return 0;
  // The destination rectangle in buffer coordinates, and the source offset to it.
  RECT area{to.originX + x, to.originY + y, to.originX + x + width, to.originY + y + height};
  // dx and dy map destination buffer coordinates to source ones; area.left 30 with source origin 5
  // and srcX 0 gives dx = -25.
  const int dx = fill ? 0 : (from.originX + srcX) - area.left;
  const int dy = fill ? 0 : (from.originY + srcY) - area.top;
  // std::lock takes both mutexes without deadlock when two blits run between the same pair of
  // buffers in opposite directions. A single buffer is locked only once, since std::mutex is not
  // recursive.
  std::unique_lock<std::mutex> lockTo(to.buffer->mutex, std::defer_lock);
  std::unique_lock<std::mutex> lockFrom;
  if (fill || from.buffer == to.buffer) {
    lockTo.lock();
  } else {
    lockFrom = std::unique_lock<std::mutex>(from.buffer->mutex, std::defer_lock);
    std::lock(lockTo, lockFrom);
  }
  area = Clip(area, to.clip);
  area = Clip(area, RECT{0, 0, to.buffer->width, to.buffer->height});
  if (!fill) {
    RECT source = Clip(RECT{area.left + dx, area.top + dy, area.right + dx, area.bottom + dy}, from.clip);
    source = Clip(source, RECT{0, 0, from.buffer->width, from.buffer->height});
    // Mapping the clipped source back onto the destination makes the copied area respect both
    // clips at once.
    area = RECT{source.left - dx, source.top - dy, source.right - dx, source.bottom - dy};
  }
  // When nothing is left to draw, the unique_lock destructors release the locks.
  if (Empty(area)) return 1;
  const int w = area.right - area.left;
  auto& out = to.buffer->pixels;
  if (fill) {
    // The fill writes raw pixel values, 0xFFFFFF for white and 0 for black.
    const uint32_t value = rop == WHITENESS ? 0xFFFFFF : 0;
    for (int row = area.top; row < area.bottom; ++row) {
      std::fill_n(&out[static_cast<size_t>(row) * to.buffer->width + area.left], w, value);
    }
  } else if (dst->isWindow && from.buffer != to.buffer) {
    // Onto a window: only pixels that differ are written and noted, so a page drawn again
    // unchanged hands nothing to the display, and a changed one only what changed.
    const auto& in = from.buffer->pixels;
    // The rectangle starts inverted so the first changed row sets every edge. If no row differs,
    // it stays empty and NoteDrawn ignores it.
    RECT changed{area.right, area.bottom, area.left, area.top};
    for (int row = area.top; row < area.bottom; ++row) {
      const uint32_t* s = &in[static_cast<size_t>(row + dy) * from.buffer->width + area.left + dx];
      uint32_t* d = &out[static_cast<size_t>(row) * to.buffer->width + area.left];
      if (std::memcmp(s, d, static_cast<size_t>(w) * 4) == 0) continue;
      // The memcmp has already shown that this row differs, so both scans stop inside it and trim
      // the unchanged pixels at each end.
      int first = 0, last = w;
      while (s[first] == d[first]) ++first;
      while (s[last - 1] == d[last - 1]) --last;
      std::copy(s + first, s + last, d + first);
      changed.left = std::min<int32_t>(changed.left, area.left + first);
      changed.right = std::max<int32_t>(changed.right, area.left + last);
      changed.top = std::min<int32_t>(changed.top, row);
      // Rows are visited top to bottom, so the latest changed row is always the bottom edge.
      changed.bottom = row + 1;
    }
    area = changed;
  } else {
    const auto& in = from.buffer->pixels;
    std::vector<uint32_t> temp;
    const bool overlap = from.buffer == to.buffer;
    for (int i = 0; i < area.bottom - area.top; ++i) {
      // Same buffer: copy rows in the order that does not overwrite unread source rows.
      const int row = (overlap && dy < 0) ? area.bottom - 1 - i : area.top + i;
      const uint32_t* s = &in[static_cast<size_t>(row + dy) * from.buffer->width + area.left + dx];
      uint32_t* d = &out[static_cast<size_t>(row) * to.buffer->width + area.left];
      if (overlap) {
        // In one buffer, a row can also overlap itself horizontally, so each row is staged through
        // temp before it is written.
        temp.assign(s, s + w);
        std::copy_n(temp.data(), w, d);
      } else {
        std::copy_n(s, w, d);
      }
    }
  }
  // The locks are released before NoteDrawn, which touches only the context.
  lockTo.unlock();
  if (lockFrom.owns_lock()) lockFrom.unlock();
  NoteDrawn(dst, area);
  return 1;
}

// Fills with the brush colour converted to pixel format and clipped like BitBlt. A null rectangle,
// a non-brush object or a missing target gives 0, and a fully clipped area returns 1 without
// noting anything.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DrawTarget to;
  if (!rect || !brush || brush->kind != GdiObject::Kind::Brush || !GetDrawTarget(hdc, &to)) return 0;
  RECT area{to.originX + rect->left, to.originY + rect->top, to.originX + rect->right, to.originY + rect->bottom};
  const uint32_t pixel = ColorRefToPixel(brush->colour);
  {
    std::lock_guard<std::mutex> lock(to.buffer->mutex);
    area = Clip(Clip(area, to.clip), RECT{0, 0, to.buffer->width, to.buffer->height});
    if (Empty(area)) return 1;
    for (int row = area.top; row < area.bottom; ++row) {
      std::fill_n(&to.buffer->pixels[static_cast<size_t>(row) * to.buffer->width + area.left],
                  area.right - area.left, pixel);
    }
  }
  NoteDrawn(hdc, area);
  return 1;
}

// Inverts every other pixel of the outline by XOR with 0xFFFFFF, so drawing the same rectangle
// again restores it. The dots follow the unclipped frame's grid, so clipping never shifts the
// pattern.
BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  DrawTarget to;
  if (!rect || !GetDrawTarget(hdc, &to)) return 0;
  const RECT frame{to.originX + rect->left, to.originY + rect->top, to.originX + rect->right, to.originY + rect->bottom};
  if (Empty(frame)) return 1;
  RECT drawn;
  {
    std::lock_guard<std::mutex> lock(to.buffer->mutex);
    drawn = Clip(Clip(frame, to.clip), RECT{0, 0, to.buffer->width, to.buffer->height});
    if (Empty(drawn)) return 1;
    auto dot = [&](int x, int y) {
      if (x < drawn.left || x >= drawn.right || y < drawn.top || y >= drawn.bottom) return;
      to.buffer->pixels[static_cast<size_t>(y) * to.buffer->width + x] ^= 0xFFFFFFu;
    };
    // Dots on the frame's own grid, each corner pixel once.
    for (int x = frame.left; x < frame.right; ++x) {
      if ((x - frame.left) % 2) continue;
      dot(x, frame.top);
      // A frame one row high skips the bottom edge; otherwise the same pixels would be inverted
      // twice and undone.
      if (frame.bottom - 1 > frame.top) dot(x, frame.bottom - 1);
    }
    // The side loops skip the top and bottom rows that the edge loop has already dotted.
    for (int y = frame.top + 1; y < frame.bottom - 1; ++y) {
      if ((y - frame.top) % 2) continue;
      dot(frame.left, y);
      if (frame.right - 1 > frame.left) dot(frame.right - 1, y);
    }
  }
  NoteDrawn(hdc, drawn);
  return 1;
}

// Returns the previous mode; a null context gives 0 and changes nothing.
int SetBkMode(HDC hdc, int mode) {
  if (!hdc) return 0;
  const int old = hdc->bkMode;
  hdc->bkMode = mode;
  return old;
}

int GetBkMode(HDC hdc) { return hdc ? hdc->bkMode : 0; }

// A null context gives 0xFFFFFFFF. The stored colour has its top byte dropped.
COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  if (!hdc) return 0xFFFFFFFF;
  const COLORREF old = hdc->textColour;
  hdc->textColour = colour & 0xFFFFFF;
  return old;
}

COLORREF GetTextColor(HDC hdc) { return hdc ? hdc->textColour : 0; }

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  if (!hdc) return 0xFFFFFFFF;
  const COLORREF old = hdc->bkColour;
  hdc->bkColour = colour & 0xFFFFFF;
  return old;
}

// Reads a pixel in context coordinates. Anything outside the clip or the buffer, or a context with
// no target, gives 0xFFFFFFFF.
uint32_t GetPixel(HDC hdc, int x, int y) {
  DrawTarget t;
  if (!GetDrawTarget(hdc, &t)) return 0xFFFFFFFF;
  const int bx = t.originX + x, by = t.originY + y;
  std::lock_guard<std::mutex> lock(t.buffer->mutex);
  if (bx < t.clip.left || by < t.clip.top || bx >= t.clip.right || by >= t.clip.bottom ||
      bx >= t.buffer->width || by >= t.buffer->height || bx < 0 || by < 0) {
    return 0xFFFFFFFF;
  }
  return PixelToColorRef(t.buffer->pixels[static_cast<size_t>(by) * t.buffer->width + bx]);
}

// Multiplies in long double so the product cannot overflow int, and rounds half away from zero.
// MulDiv(9,96,72) is 12 and MulDiv(5,1,2) is 3. A zero denominator gives -1.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long double value = static_cast<long double>(number) * numerator / denominator;
  return static_cast<int>(std::llround(value));
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
  if (!rect) return 0;
  *rect = RECT{left, top, right, bottom};
  return 1;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
  if (!rect) return 0;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
  return 1;
}

// Positive deltas move every side outward and negative deltas shrink the rectangle.
BOOL InflateRect(RECT* rect, int dx, int dy) {
  if (!rect) return 0;
  rect->left -= dx;
  rect->right += dx;
  rect->top -= dy;
  rect->bottom += dy;
  return 1;
}

// The right and bottom edges are exclusive, matching Empty and the drawing loops.
BOOL PtInRect(const RECT* rect, POINT p) {
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom ? 1 : 0;
}

// Disjoint or merely touching inputs give 0 and a zeroed output.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return 0;
  RECT r = Clip(*a, *b);
  if (Empty(r)) {
    *out = RECT{};
    return 0;
  }
  *out = r;
  return 1;
}

}  // namespace platform
