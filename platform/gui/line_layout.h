// One line of text shaped once: HarfBuzz glyphs in visual order (FriBidi levels), with the
// caret stops (a character with its marks is one stop) and the x of each, so drawing,
// measuring and hit-testing all answer from the same shaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/layout_work.h"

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
  // Shapes text with the chain: a character with its marks goes to the first face that has all
  // of them and places the marks on it (a blank or punctuation stays with the face before it
  // when that has it), runs split by bidi level, face and script. Call under the faces' lock.
  static std::shared_ptr<const LineLayout> Shape(const std::wstring& text, const std::vector<ShapingFace>& faces);

  const std::wstring& Text() const { return text_; }
  size_t Length() const { return text_.size(); }
  int Width() const { return width_; }
  const std::vector<PlacedGlyph>& Glyphs() const { return glyphs_; }
  // Whether the paragraph runs right to left (its first strong character is).
  bool RightToLeft() const { return rightToLeft_; }

  // Whether the caret may stand before character pos (0 and Length() always).
  bool IsStop(size_t pos) const;
  size_t NextStop(size_t pos) const;
  size_t PreviousStop(size_t pos) const;
  // Word stops: the start of the next word, the start of this or the previous word.
  size_t NextWordStop(size_t pos) const;
  size_t PreviousWordStop(size_t pos) const;
  // The word around character pos: a run of word characters, or of one separator.
  std::pair<size_t, size_t> WordAt(size_t pos) const;

  // The caret's x before character pos: after a character of the paragraph's direction at
  // that character's trailing edge, else at the leading edge of the character at pos (Pango's
  // strong cursor), so that every stop has a place of its own where the directions meet.
  int CaretX(size_t pos) const;
  // The stop next to pos on the screen, to the right or to the left (pos itself at that end).
  size_t VisualStop(size_t pos, bool right) const;
  // The caret stop nearest x, found in one pass.
  size_t PositionAt(int x) const;
  // The character (its cluster's first) drawn at x; the nearest one outside the text.
  size_t CharacterAt(int x) const;
  // Where the logical range [first, last) is drawn: x spans from left to right.
  std::vector<std::pair<int, int>> Spans(size_t first, size_t last) const;
  // Each character's share of the width: its cluster's width on the cluster's first
  // character, 0 on the others (for line breaking).
  std::vector<int> Advances() const;

  // Steps of measuring work done by every layout so far: characters given to the shaper and
  // glyphs looked up in it, and every read of a line's per-position and per-cluster facts
  // (tests bound a gesture's cost by it). Counted where the work is done (layout_work.h).
  static uint64_t WorkDone();

 private:
  struct Cluster {
    size_t start = 0, end = 0;  // characters
    int left = 0, right = 0;    // drawn x span, pixels
    bool rtl = false;
  };
  // The x of a position in cluster c as the cluster's own: its leading edge at c.start, its
  // trailing edge at c.end; the stops inside a ligature share its width out evenly.
  int EdgeX(const Cluster& c, size_t pos) const;

  std::wstring text_;
  std::vector<PlacedGlyph> glyphs_;
  CountedArray<Cluster> clusters_;      // logical order
  CountedArray<size_t> clusterOf_;      // per character
  CountedArray<bool> stops_;            // per position, Length() + 1
  CountedArray<int> caretX_;            // per position, Length() + 1
  int width_ = 0;
  bool leftToRight_ = true;             // no right-to-left character at all
  bool rightToLeft_ = false;            // the paragraph's direction
};

}  // namespace platform
