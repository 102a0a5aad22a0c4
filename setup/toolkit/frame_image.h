// Pixel operations on the renderer's frames: W x H pixels 0x00RRGGBB, row-major, top row
// first. Images are skin bitmaps (BMData); an image that failed to load has no pixels and
// draws nothing.
#pragma once

#include <cstdint>

#include "setup/toolkit/bm_data.h"

uint32_t GetRValue32(uint32_t p);
uint32_t GetGValue32(uint32_t p);
uint32_t GetBValue32(uint32_t p);
// (1 - x) * b + x * a in double precision, truncated.
int BlendChannel(int a, int b, double x);
// The pixel whose channels are BlendChannel of a's and b's (each truncated to 8 bits).
uint32_t BlendPixel(uint32_t a, uint32_t b, double x);
// The three bytes at the pointer as blue | green << 8 | red << 16.
uint32_t PixelRgb(const uint8_t* bytes);

struct FrameView {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

void FillFrame(FrameView frame, uint32_t pixel);
// Copies the image with its top-left corner at (x, y), the fourth byte cleared; with
// skipKey, source pixels equal to key are left out.
void CopyImage(FrameView frame, const BMData& image, int x, int y, bool skipKey = false, uint32_t key = 0);
// Copies the image rectangle (right and bottom exclusive) to the same place of the image
// placed at (x, y). Source pixels are addressed as row x width + column, so a column one
// right of the image takes the first pixel of the next row; pixels past the image's end
// and outside the frame are left out.
void CopyImageRect(FrameView frame, const BMData& image, int x, int y, int left, int top, int right, int bottom);
