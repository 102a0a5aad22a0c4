/*
 * Keeps a row-major vector of width × height 32-bit pixels and draws into it. Every shape routine
 * hands a signed-distance function to the Shape template, which samples it at each pixel centre
 * inside a clipped box and passes the resulting coverage to Blend. Text copies the whole pixel
 * array into a platform memory bitmap, draws there and copies it back. WriteBmp then saves the
 * array as an uncompressed 32-bit BMP.
 */
#include "tools/skin/skin_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "platform/gui/canvas.h"

namespace skin {

Canvas::Canvas(int width, int height, uint32_t fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::FillRect(int left, int top, int right, int bottom, uint32_t colour) {
  // Right and bottom are exclusive and are clamped to the canvas, so an empty, inverted or
  // off-canvas rectangle draws nothing.
  for (int y = std::max(0, top); y < std::min(height_, bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(width_, right); ++x) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
  }
}

void Canvas::VerticalGradient(int top, int bottom, uint32_t from, uint32_t to) {
  for (int y = std::max(0, top); y < std::min(height_, bottom); ++y) {
    // t runs from 0 on the first row to 1 on row bottom - 1. For rows 60 to 405, row 404 gets 344
    // / 344 = 1, which is exactly `to`. A one-row band uses t = 0 so nothing is divided by zero.
    const double t = bottom - top > 1 ? double(y - top) / (bottom - top - 1) : 0;
    uint32_t c = 0;
    // Only the three colour bytes are interpolated, so the top byte of every gradient pixel is 0.
    for (int shift = 0; shift <= 16; shift += 8) {
      const double a = (from >> shift) & 0xFF, b = (to >> shift) & 0xFF;
      c |= static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    }
    FillRect(0, y, width_, y + 1, c);
  }
}

void Canvas::Blend(int x, int y, uint32_t colour, double coverage) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
  uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  // Full coverage copies the colour unchanged, top byte included. Partial coverage below rebuilds
  // only the three colour bytes and clears the top byte.
  if (coverage >= 1) {
    p = colour;
    return;
  }
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double a = (colour >> shift) & 0xFF, b = (p >> shift) & 0xFF;
    // Example: a channel of 255 over 0 at coverage 0.25 gives lround(63.75) = 64.
    out |= static_cast<uint32_t>(std::lround(a * coverage + b * (1 - coverage))) << shift;
  }
  p = out;
}

// inside(x, y) answers the signed distance to the shape's edge (negative inside).
template <typename Distance>
void Canvas::Shape(int left, int top, int right, int bottom, uint32_t colour, bool sharp, Distance inside) {
  for (int y = std::max(0, top); y < std::min(height_, bottom); ++y) {
    for (int x = std::max(0, left); x < std::min(width_, right); ++x) {
      const double d = inside(x + 0.5, y + 0.5);
      // Smooth edges give coverage 0.5 exactly on the edge, 1 from half a pixel inside and 0 from
      // half a pixel outside. Sharp edges give only 0 or 1, so every touched pixel gets the exact
      // colour.
      const double coverage = sharp ? (d <= 0 ? 1.0 : 0.0) : std::clamp(0.5 - d, 0.0, 1.0);
      Blend(x, y, colour, coverage);
    }
  }
}

void Canvas::Disc(double cx, double cy, double r, uint32_t colour, bool sharp) {
  // The box reaches one pixel past the radius on the low side and two on the high side. This
  // covers the int truncation, the exclusive right and bottom, and the half-pixel smoothing
  // fringe.
  Shape(int(cx - r - 1), int(cy - r - 1), int(cx + r + 2), int(cy + r + 2), colour, sharp,
        [&](double x, double y) { return std::hypot(x - cx, y - cy) - r; });
}

void Canvas::Ring(double cx, double cy, double inner, double outer, uint32_t colour, bool sharp) {
  Shape(int(cx - outer - 1), int(cy - outer - 1), int(cx + outer + 2), int(cy + outer + 2), colour, sharp,
        [&](double x, double y) {
          const double d = std::hypot(x - cx, y - cy);
          // The larger of the two distances is negative only between the inner and outer circles.
          return std::max(d - outer, inner - d);
        });
}

void Canvas::RoundRect(int left, int top, int right, int bottom, double radius, uint32_t colour, bool sharp) {
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  // hw and hh are the half-sizes of the inner rectangle whose corners are the corner-circle
  // centres. For 14 × 14 with radius 2.5, hw = 7 - 2.5 = 4.5.
  const double hw = (right - left) / 2.0 - radius, hh = (bottom - top) / 2.0 - radius;
  Shape(left, top, right, bottom, colour, sharp, [&](double x, double y) {
    const double dx = std::max(std::abs(x - cx) - hw, 0.0), dy = std::max(std::abs(y - cy) - hh, 0.0);
    return std::hypot(dx, dy) - radius;
  });
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, uint32_t colour, bool sharp) {
  const double half = width / 2;
  Shape(int(std::min(x0, x1) - half - 1), int(std::min(y0, y1) - half - 1), int(std::max(x0, x1) + half + 2),
        int(std::max(y0, y1) + half + 2), colour, sharp, [&](double x, double y) {
          const double vx = x1 - x0, vy = y1 - y0;
          // The pixel is projected onto the segment and t is clamped to its ends, giving a stroke
          // with round caps.
          const double t = std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
          return std::hypot(x - (x0 + t * vx), y - (y0 + t * vy)) - half;
        });
}

void Canvas::Text(const std::wstring& text, int left, int top, int right, int bottom, int pixelHeight, bool bold,
                  uint32_t colour, unsigned format) {
  using namespace platform;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width_, height_);
  SetBitmapBits(bitmap, static_cast<DWORD>(pixels_.size() * 4), pixels_.data());
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  LOGFONTW lf;
  lf.lfHeight = -pixelHeight;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  std::wcsncpy(lf.lfFaceName, L"DejaVu Sans", LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, PixelToColorRef(colour));
  RECT r{left, top, right, bottom};
  // A length of -1 means the string runs to its terminator, and DT_NOPREFIX makes "&" print as
  // itself.
  DrawTextW(dc, text.c_str(), -1, &r, format | DT_NOPREFIX);
  // The old font and bitmap are selected back before the bits are read and the objects deleted, so
  // nothing is deleted while still selected.
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  GetBitmapBits(bitmap, static_cast<long>(pixels_.size() * 4), pixels_.data());
  DeleteObject(font);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

void Canvas::OpaqueExcept(uint32_t transparent) {
  for (auto& p : pixels_) {
    if (p != transparent) p |= 0xFF000000u;
  }
}

bool Canvas::WriteBmp(const std::string& path) const {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t dataSize = static_cast<uint32_t>(pixels_.size() * 4);
  // 54 bytes is the 14-byte file header plus the 40-byte info header, and put32 stores each value
  // little-endian.
  unsigned char header[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(v >> (8 * i));
  };
  put32(2, 54 + dataSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width_));
  // A positive height marks the file as bottom-up. The planes field must be 1, and 3780 pixels per
  // metre is about 96 dpi.
  put32(22, static_cast<uint32_t>(height_));
  header[26] = 1;
  header[28] = 32;
  put32(34, dataSize);
  put32(38, 3780);
  put32(42, 3780);
  std::fwrite(header, 1, sizeof(header), f);
  // Rows go out last first to match the bottom-up height. At 4 bytes a pixel, no row padding is
  // needed.
  for (int y = height_ - 1; y >= 0; --y) {
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = pixels_[static_cast<size_t>(y) * width_ + x];
      const unsigned char bgra[4] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                                     static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 24)};
      std::fwrite(bgra, 1, 4, f);
    }
  }
  return std::fclose(f) == 0;
}

}  // namespace skin
