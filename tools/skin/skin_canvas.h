// A small pixel canvas for the skin: flat shapes with smooth edges, and text through the
// platform's text drawing. Pixels are 0x00RRGGBB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace skin {

class Canvas {
 public:
  Canvas(int width, int height, uint32_t fill);
  int Width() const { return width_; }
  int Height() const { return height_; }
  uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  void Fill(uint32_t colour) { FillRect(0, 0, width_, height_, colour); }
  void FillRect(int left, int top, int right, int bottom, uint32_t colour);
  void VerticalGradient(int top, int bottom, uint32_t from, uint32_t to);
  // Shapes with edge smoothing unless sharp is set (sharp edges keep colour keys exact).
  void Disc(double cx, double cy, double r, uint32_t colour, bool sharp = false);
  void Ring(double cx, double cy, double inner, double outer, uint32_t colour, bool sharp = false);
  void RoundRect(int left, int top, int right, int bottom, double radius, uint32_t colour, bool sharp = false);
  void Line(double x0, double y0, double x1, double y1, double width, uint32_t colour, bool sharp = false);
  void Text(const std::wstring& text, int left, int top, int right, int bottom, int pixelHeight, bool bold,
            uint32_t colour, unsigned format);
  // Sets the alpha byte of every pixel other than the transparent one (icons).
  void OpaqueExcept(uint32_t transparent);
  // A 32-bit bottom-up BMP file.
  bool WriteBmp(const std::string& path) const;

 private:
  void Blend(int x, int y, uint32_t colour, double coverage);
  template <typename Distance>
  void Shape(int left, int top, int right, int bottom, uint32_t colour, bool sharp, Distance inside);

  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
};

}  // namespace skin
