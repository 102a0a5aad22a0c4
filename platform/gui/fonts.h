// Fonts: FreeType faces found through fontconfig, with fallback per run so text in scripts
// the chosen face lacks (Chinese, Japanese) still shows; text is shaped into a LineLayout. The faces the dialogs ask
// for map to free fonts: "微软雅黑" to Noto Sans CJK (or WenQuanYi Micro Hei), "ArialMT" to
// Liberation Sans; DejaVu Sans is the fallback of everything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/line_layout.h"

namespace platform {

struct FontFile {
  std::string path;
  int index = 0;  // face index inside a collection (.ttc)
};

// The file a face name resolves to (aliases first, then fontconfig); DejaVu Sans when
// nothing matches. Bold asks for a bold style.
FontFile ResolveFontFile(const std::wstring& face, bool bold);
// Pins a face name to a file, ahead of every alias (tests that compare pixels).
void PinFontFile(const std::wstring& face, const std::string& path, int index = 0);
void ClearPinnedFonts();

struct FontSpec {
  std::wstring face;
  int pixelHeight = 13;  // character (em) height in pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// A target for glyphs: 0x00RRGGBB pixels with a clip rectangle (in target coordinates).
struct GlyphTarget {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
};

// A face at one size with its fallback chain. Thread-safe.
class FontRenderer {
 public:
  virtual ~FontRenderer() = default;
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;  // positive, below the baseline
  int Height() const { return Ascent() + Descent(); }
  // The text shaped as one line (cached: the same texts are drawn again and again).
  virtual std::shared_ptr<const LineLayout> Layout(const std::wstring& text) = 0;
  // Advance width of a text in pixels.
  int Measure(const std::wstring& text) { return Layout(text)->Width(); }
  // Each character's share of the width (for line breaking).
  std::vector<int> Advances(const std::wstring& text) { return Layout(text)->Advances(); }
  // Draws a shaped line with its cell's top-left corner at (x, y), blending the pixel colour
  // 0x00RRGGBB by the glyph coverage; answers the width.
  virtual int Draw(GlyphTarget& target, int x, int y, const LineLayout& line, uint32_t pixel) = 0;
  int Draw(GlyphTarget& target, int x, int y, const std::wstring& text, uint32_t pixel) {
    return Draw(target, x, y, *Layout(text), pixel);
  }
  // Whether the chain has a glyph for every character (tests).
  virtual bool HasGlyphs(const std::wstring& text) = 0;
};

std::shared_ptr<FontRenderer> GetFontRenderer(const FontSpec& spec);

}  // namespace platform
