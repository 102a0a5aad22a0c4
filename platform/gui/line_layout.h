// One line of text shaped once: HarfBuzz glyphs in visual order (FriBidi levels), with the
// caret stops (a character with its marks is one stop) and the x of each, so drawing,
// measuring and hit-testing all answer from the same shaping.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct hb_font_t;

namespace platform {

// A face of a fallback chain as the shaper sees it.
struct ShapingFace {
  hb_font_t* font = nullptr;
  int extraAdvance = 0;  // pixels added to every advancing glyph (synthetic bold)
};

struct PlacedGlyph {
  int face = 0;        // index in the chain
  unsigned glyph = 0;  // glyph id in that face
  int x = 0;           // pen position in pixels from the line's left
  int y = 0;           // pixels below the baseline
};

class LineLayout {
 public:
  // Shapes text with the chain: each character goes to the first face that has it (marks stay
  // with their base), runs split by bidi level, face and script. Call under the faces' lock.
  static std::shared_ptr<const LineLayout> Shape(const std::wstring& text, const std::vector<ShapingFace>& faces);

  const std::wstring& Text() const { return text_; }
  size_t Length() const { return text_.size(); }
  int Width() const { return width_; }
  const std::vector<PlacedGlyph>& Glyphs() const { return glyphs_; }

  // Whether the caret may stand before character pos (0 and Length() always).
  bool IsStop(size_t pos) const;
  size_t NextStop(size_t pos) const;
  size_t PreviousStop(size_t pos) const;
  // Word stops: the start of the next word, the start of this or the previous word.
  size_t NextWordStop(size_t pos) const;
  size_t PreviousWordStop(size_t pos) const;
  // The word around character pos: a run of word characters, or of one separator.
  std::pair<size_t, size_t> WordAt(size_t pos) const;

  // The caret's x before character pos (at the leading edge of its cluster).
  int CaretX(size_t pos) const;
  // The caret stop nearest x, found in one pass.
  size_t PositionAt(int x) const;
  // The character (its cluster's first) drawn at x; the nearest one outside the text.
  size_t CharacterAt(int x) const;
  // Where the logical range [first, last) is drawn: x spans from left to right.
  std::vector<std::pair<int, int>> Spans(size_t first, size_t last) const;
  // Each character's share of the width: its cluster's width on the cluster's first
  // character, 0 on the others (for line breaking).
  std::vector<int> Advances() const;

 private:
  struct Cluster {
    size_t start = 0, end = 0;  // characters
    int left = 0, right = 0;    // drawn x span, pixels
    bool rtl = false;
  };
  // The x of a position inside cluster c (c.end: its trailing edge); positions between
  // stops of a ligature are shared out evenly.
  int EdgeX(const Cluster& c, size_t pos) const;

  std::wstring text_;
  std::vector<PlacedGlyph> glyphs_;
  std::vector<Cluster> clusters_;       // logical order
  std::vector<size_t> clusterOf_;       // per character
  std::vector<bool> stops_;             // per position, Length() + 1
  std::vector<int> caretX_;             // per position, Length() + 1
  int width_ = 0;
  bool leftToRight_ = true;             // no right-to-left character at all
};

}  // namespace platform
