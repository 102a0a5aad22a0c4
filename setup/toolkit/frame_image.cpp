/*
 * Free functions that split, blend and pack 0x00RRGGBB pixels and that fill a frame or copy skin
 * images into it. Each copied pixel is clipped against the frame, so a partly off-frame image
 * draws only its visible part.
 */
#include "setup/toolkit/frame_image.h"

#include <algorithm>

uint32_t GetRValue32(uint32_t p) { return (p >> 16) & 0xFF; }
uint32_t GetGValue32(uint32_t p) { return (p >> 8) & 0xFF; }
uint32_t GetBValue32(uint32_t p) { return p & 0xFF; }

// Example: BlendChannel(200, 100, 0.25) is 0.75 * 100 + 0.25 * 200 = 125. x = 1 gives a and x = 0
// gives b.
int BlendChannel(int a, int b, double x) { return static_cast<int>((1.0 - x) * b + x * a); }

uint32_t BlendPixel(uint32_t a, uint32_t b, double x) {
  const uint32_t r = static_cast<uint32_t>(BlendChannel(GetRValue32(a), GetRValue32(b), x)) & 0xFF;
  const uint32_t g = static_cast<uint32_t>(BlendChannel(GetGValue32(a), GetGValue32(b), x)) & 0xFF;
  const uint32_t bl = static_cast<uint32_t>(BlendChannel(GetBValue32(a), GetBValue32(b), x)) & 0xFF;
  // The top byte of the result is always 0.
  return (r << 16) | (g << 8) | bl;
}

uint32_t PixelRgb(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16);
}

void FillFrame(FrameView frame, uint32_t pixel) {
  // A null or empty frame is left untouched.
  if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return;
  std::fill(frame.pixels, frame.pixels + static_cast<size_t>(frame.width) * frame.height, pixel);
}

void CopyImage(FrameView frame, const BMData& image, int x, int y, bool skipKey, uint32_t key) {
  if (!frame.pixels || !image.m_pPixels || image.m_nWidth <= 0 || image.m_nHeight <= 0) return;
  for (int row = 0; row < image.m_nHeight; ++row) {
    const int fy = y + row;
    if (fy < 0 || fy >= frame.height) continue;
    const uint32_t* src = image.m_pPixels.get() + static_cast<size_t>(row) * image.m_nWidth;
    uint32_t* dst = frame.pixels + static_cast<size_t>(fy) * frame.width;
    for (int col = 0; col < image.m_nWidth; ++col) {
      const int fx = x + col;
      if (fx < 0 || fx >= frame.width) continue;
      // The top byte is cleared before the key test, so key must be given as 0x00RRGGBB to match.
      const uint32_t pixel = src[col] & 0xFFFFFF;
      if (skipKey && pixel == key) continue;
      dst[fx] = pixel;
    }
  }
}

void CopyImageRect(FrameView frame, const BMData& image, int x, int y, int left, int top, int right, int bottom) {
  if (!frame.pixels || !image.m_pPixels || image.m_nWidth <= 0 || image.m_nHeight <= 0) return;
  const long long count = static_cast<long long>(image.m_nWidth) * image.m_nHeight;
  // Left and top are raised to 0, but right and bottom are not clipped to the image. The index
  // check below guards the image's end instead.
  for (int row = std::max(top, 0); row < bottom; ++row) {
    const int fy = y + row;
    if (fy < 0 || fy >= frame.height) continue;
    for (int col = std::max(left, 0); col < right; ++col) {
      const int fx = x + col;
      if (fx < 0 || fx >= frame.width) continue;
      const long long at = static_cast<long long>(row) * image.m_nWidth + col;
      // Example: for a 4 x 2 image (count 8), row 1, column 5 gives index 9 and is skipped.
      if (at >= count) continue;
      frame.pixels[static_cast<size_t>(fy) * frame.width + fx] = image.m_pPixels[static_cast<size_t>(at)] & 0xFFFFFF;
    }
  }
}
