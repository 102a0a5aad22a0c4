// Shaping one line: FriBidi levels, runs of one level, face and script shaped by HarfBuzz,
// runs put in visual order, then the clusters' x spans and the caret stops.
#include "platform/gui/line_layout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwctype>
#include <map>
#include <tuple>

namespace platform {
namespace {

// 26.6 fixed point to whole pixels, rounded.
int Px(int64_t fixed) { return static_cast<int>((fixed + 32) >> 6); }

hb_unicode_funcs_t* Unicode() { return hb_unicode_funcs_get_default(); }

// Marks drawn over or under their letter, taking no room of their own.
bool IsNonSpacingMark(uint32_t c) {
  const auto category = hb_unicode_general_category(Unicode(), c);
  return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
         category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool IsMark(uint32_t c) {
  return IsNonSpacingMark(c) || hb_unicode_general_category(Unicode(), c) == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK;
}

// Characters that belong to the one before them: marks, joiners, variation selectors and
// skin-tone modifiers. The caret never stands before them.
bool Extends(uint32_t c) {
  return IsMark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Characters no face needs to have: HarfBuzz hides them (joiners, variation selectors, tags).
bool IsIgnorable(uint32_t c) {
  return c == 0x34F || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool IsRealScript(hb_script_t s) {
  return s != HB_SCRIPT_COMMON && s != HB_SCRIPT_INHERITED && s != HB_SCRIPT_UNKNOWN;
}

// Words for Ctrl+arrows and double-clicks: letters and digits of any script; blanks and
// punctuation (a path's slashes) separate them.
bool IsWordChar(wchar_t c) {
  const auto wide = static_cast<wint_t>(c);
  return c == L'_' || (c >= 0x80 ? !std::iswspace(wide) : std::iswalnum(wide) != 0);
}

struct Run {
  size_t start = 0, length = 0;
  int face = 0;
  FriBidiLevel level = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
};

// Chooses the face of each cluster (a character with the marks, joiners and selectors after
// it): the first face of the chain that has all of them and puts its marks on the letter.
class FaceChooser {
 public:
  FaceChooser(const std::vector<ShapingFace>& faces, const std::vector<uint32_t>& cps)
      : faces_(faces), cps_(cps), buffer_(hb_buffer_create()) {}
  ~FaceChooser() { hb_buffer_destroy(buffer_); }
  FaceChooser(const FaceChooser&) = delete;
  FaceChooser& operator=(const FaceChooser&) = delete;

  // The face of the cluster [start, end); a blank or punctuation stays with the face before it
  // (previous, -1 for none) when that has it. When no face has them all, the letter's face.
  int Choose(size_t start, size_t end, int previous) {
    const uint32_t base = cps_[start];
    if (previous >= 0 && !IsRealScript(hb_unicode_script(Unicode(), base)) && Covers(previous, start, end)) {
      return previous;
    }
    for (size_t f = 0; f < faces_.size(); ++f) {
      if (Covers(static_cast<int>(f), start, end)) return static_cast<int>(f);
    }
    for (size_t f = 0; f < faces_.size(); ++f) {
      if (Has(static_cast<int>(f), base)) return static_cast<int>(f);
    }
    return 0;
  }

 private:
  bool Has(int face, uint32_t c) const {
    return layout_work::NominalGlyph(faces_[static_cast<size_t>(face)].font, c, nullptr);
  }

  bool Covers(int face, size_t start, size_t end) {
    for (size_t i = start; i < end; ++i) {
      if (!IsIgnorable(cps_[i]) && !Has(face, cps_[i])) return false;
    }
    for (size_t i = start + 1; i < end; ++i) {
      if (IsNonSpacingMark(cps_[i]) && !IsIgnorable(cps_[i]) && !Places(face, cps_[start], cps_[i])) return false;
    }
    return true;
  }

  // Whether the face, shaping the letter with the mark, draws the mark over the letter: a face
  // may have a mark without a place for it on this letter (a CJK face's acute after a Latin x),
  // and then draws it beside.
  bool Places(int face, uint32_t letter, uint32_t mark) {
    const auto key = std::make_tuple(face, letter, mark);
    auto known = places_.find(key);
    if (known != places_.end()) return known->second;
    hb_font_t* font = faces_[static_cast<size_t>(face)].font;
    const uint32_t pair[] = {letter, mark};
    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf32(buffer_, pair, 2, 0, 2);
    hb_buffer_guess_segment_properties(buffer_);
    layout_work::Shape(font, buffer_);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, &count);
    int64_t width = 0;
    for (unsigned g = 0; g < count; ++g) width += positions[g].x_advance;
    bool placed = true;
    int64_t pen = 0;
    for (unsigned g = 0; g < count && width > 0; ++g) {
      if (positions[g].x_advance == 0) {
        hb_glyph_extents_t e{};
        layout_work::GlyphExtents(font, infos[g].codepoint, &e);
        const int64_t middle = pen + positions[g].x_offset + e.x_bearing + e.width / 2;
        if (e.width != 0 && (middle < 0 || middle > width)) placed = false;
      }
      pen += positions[g].x_advance;
    }
    places_.emplace(key, placed);
    return placed;
  }

  const std::vector<ShapingFace>& faces_;
  const std::vector<uint32_t>& cps_;
  hb_buffer_t* buffer_;
  std::map<std::tuple<int, uint32_t, uint32_t>, bool> places_;
};

}  // namespace

std::shared_ptr<const LineLayout> LineLayout::Shape(const std::wstring& text, const std::vector<ShapingFace>& faces) {
  auto out = std::make_shared<LineLayout>();
  LineLayout& l = *out;
  l.text_ = text;
  const size_t n = text.size();
  l.stops_.Assign(n + 1, true);
  l.caretX_.Assign(n + 1, 0);
  l.clusterOf_.Assign(n, 0);
  if (n == 0 || faces.empty()) {
    l.clusters_.PushBack(Cluster{0, n, 0, 0, false});
    return out;
  }

  // Code points as shaped: controls (a tab) take a blank's place.
  std::vector<uint32_t> cps(n);
  // A letter's marks past the thirtieth (the most Unicode's stream-safe text puts on one) go
  // to the shaper as a grapheme joiner, which it hides: HarfBuzz seeks each mark's letter back
  // over every mark before it, and marks stacked that high are out of any line anyway.
  constexpr size_t kShapedMarks = 30;
  size_t marks = 0;
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(text[i]);
    cps[i] = c < 0x20 || c == 0x7F || c > 0x10FFFF ? 0x20 : c;
    if (i > 0 && Extends(cps[i])) l.stops_.Set(i, false);
    marks = l.stops_[i] ? 0 : marks + 1;
    if (marks > kShapedMarks && IsMark(cps[i])) cps[i] = 0x34F;
  }

  // Visual order: the paragraph's direction comes from its first strong character.
  const auto len = static_cast<FriBidiStrIndex>(n);
  std::vector<FriBidiCharType> types(n);
  std::vector<FriBidiBracketType> brackets(n);
  std::vector<FriBidiLevel> levels(n, 0);
  fribidi_get_bidi_types(cps.data(), len, types.data());
  fribidi_get_bracket_types(cps.data(), len, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, levels.data()) == 0) {
    std::fill(levels.begin(), levels.end(), 0);
  } else if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), len, 0, base, levels.data(), nullptr,
                                  nullptr) == 0) {
    std::fill(levels.begin(), levels.end(), 0);
  }

  // Each cluster's face, then runs of one level, face and script.
  std::vector<int> faceOf(n, 0);
  {
    FaceChooser chooser(faces, cps);
    int previousFace = -1;
    for (size_t start = 0; start < n;) {
      size_t end = start + 1;
      while (end < n && !l.stops_[end]) ++end;
      previousFace = chooser.Choose(start, end, previousFace);
      std::fill(faceOf.begin() + static_cast<long>(start), faceOf.begin() + static_cast<long>(end), previousFace);
      start = end;
    }
  }
  std::vector<Run> runs;
  hb_script_t script = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < n; ++i) {
    const hb_script_t own = hb_unicode_script(Unicode(), cps[i]);
    const int face = faceOf[i];
    if (IsRealScript(own)) {
      if (!IsRealScript(script)) {
        for (auto it = runs.rbegin(); it != runs.rend() && !IsRealScript(it->script); ++it) it->script = own;
      }
      script = own;
    }
    if (runs.empty() || runs.back().level != levels[i] || runs.back().face != face ||
        (IsRealScript(own) && IsRealScript(runs.back().script) && runs.back().script != own)) {
      runs.push_back(Run{i, 0, face, levels[i], script});
    }
    ++runs.back().length;
  }
  l.leftToRight_ = std::none_of(levels.begin(), levels.end(), [](FriBidiLevel v) { return (v & 1) != 0; });
  l.rightToLeft_ = FRIBIDI_IS_RTL(base);

  // Runs in visual order: from the highest level down to the lowest odd one, every sequence
  // at that level or above is reversed.
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  FriBidiLevel highest = 0, lowestOdd = UCHAR_MAX;
  for (const auto& r : runs) {
    highest = std::max(highest, r.level);
    if (r.level & 1) lowestOdd = std::min(lowestOdd, r.level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < order.size();) {
      if (runs[order[i]].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && runs[order[j]].level >= level) ++j;
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(j));
      i = j;
    }
  }

  // Shape each run; its clusters (the first character of each, as HarfBuzz reports them) go
  // into the line's logical list.
  struct Shaped {
    std::vector<hb_glyph_info_t> infos;
    std::vector<hb_glyph_position_t> positions;
    std::vector<size_t> starts;  // sorted cluster starts
    size_t firstCluster = 0;     // index in clusters_
  };
  std::vector<Shaped> shaped(runs.size());
  hb_buffer_t* buffer = hb_buffer_create();
  for (size_t r = 0; r < runs.size(); ++r) {
    const Run& run = runs[r];
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, cps.data(), static_cast<int>(n), static_cast<unsigned>(run.start),
                        static_cast<int>(run.length));
    hb_buffer_set_direction(buffer, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    if (IsRealScript(run.script)) hb_buffer_set_script(buffer, run.script);
    hb_buffer_guess_segment_properties(buffer);
    layout_work::Shape(faces[run.face].font, buffer);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    Shaped& s = shaped[r];
    s.infos.assign(infos, infos + count);
    s.positions.assign(positions, positions + count);
    for (const auto& info : s.infos) s.starts.push_back(info.cluster);
    std::sort(s.starts.begin(), s.starts.end());
    s.starts.erase(std::unique(s.starts.begin(), s.starts.end()), s.starts.end());
    if (s.starts.empty() || s.starts.front() > run.start) s.starts.insert(s.starts.begin(), run.start);
    s.firstCluster = l.clusters_.Size();
    for (size_t k = 0; k < s.starts.size(); ++k) {
      const size_t end = k + 1 < s.starts.size() ? s.starts[k + 1] : run.start + run.length;
      for (size_t i = s.starts[k]; i < end; ++i) l.clusterOf_.Set(i, l.clusters_.Size());
      l.clusters_.PushBack(Cluster{s.starts[k], end, INT_MAX, INT_MIN, (run.level & 1) != 0});
    }
  }
  hb_buffer_destroy(buffer);

  // Pen positions in 26.6 along the visual order; each cluster spans its glyphs' advances.
  std::vector<int64_t> left(l.clusters_.Size(), INT64_MAX), right(l.clusters_.Size(), INT64_MIN);
  int64_t pen = 0;
  for (size_t r : order) {
    const Shaped& s = shaped[r];
    const int extra = faces[runs[r].face].extraAdvance * 64;
    for (size_t g = 0; g < s.infos.size(); ++g) {
      const hb_glyph_position_t& p = s.positions[g];
      const size_t k = static_cast<size_t>(std::upper_bound(s.starts.begin(), s.starts.end(), s.infos[g].cluster) -
                                           s.starts.begin()) - 1;
      const size_t c = s.firstCluster + k;
      const int64_t advance = p.x_advance + (p.x_advance ? extra : 0);
      l.glyphs_.push_back(PlacedGlyph{runs[r].face, s.infos[g].codepoint, Px(pen + p.x_offset), -Px(p.y_offset)});
      left[c] = std::min(left[c], pen);
      right[c] = std::max(right[c], pen + advance);
      pen += advance;
    }
  }
  l.width_ = Px(pen);
  for (size_t c = 0; c < l.clusters_.Size(); ++c) {
    if (left[c] > right[c]) left[c] = right[c] = 0;  // no glyph: a character the shaper dropped
    Cluster placed = l.clusters_[c];
    placed.left = Px(left[c]);
    placed.right = Px(right[c]);
    l.clusters_.Set(c, placed);
  }
  // Caret x in one pass per cluster: the stops inside a ligature share its width out; at a
  // cluster's start, after a character of the paragraph's direction its trailing edge, else
  // the cluster's leading edge.
  for (size_t k = 0; k < l.clusters_.Size(); ++k) {
    const Cluster c = l.clusters_[k];
    size_t inner = 0;
    for (size_t p = c.start + 1; p < c.end; ++p) inner += l.stops_[p] ? 1 : 0;
    size_t before = 0;
    for (size_t p = c.start + 1; p < c.end; ++p) {
      if (l.stops_[p]) ++before;
      const int share = static_cast<int>((c.right - c.left) * static_cast<int64_t>(before) /
                                         static_cast<int64_t>(inner + 1));
      l.caretX_.Set(p, c.rtl ? c.right - share : c.left + share);
    }
  }
  auto strong = [&l, n](size_t p) {
    const bool previousRtl = p == 0 ? l.rightToLeft_ : l.clusters_[l.clusterOf_[p - 1]].rtl;
    if (previousRtl == l.rightToLeft_) {
      return p == 0 ? (l.rightToLeft_ ? l.width_ : 0) : l.EdgeX(l.clusters_[l.clusterOf_[p - 1]], n);
    }
    return p == n ? (l.rightToLeft_ ? 0 : l.width_) : l.EdgeX(l.clusters_[l.clusterOf_[p]], p);
  };
  for (size_t k = 0; k < l.clusters_.Size(); ++k) {
    const size_t start = l.clusters_[k].start;
    l.caretX_.Set(start, strong(start));
  }
  l.caretX_.Set(n, strong(n));
  return out;
}

int LineLayout::EdgeX(const Cluster& c, size_t pos) const {
  if (pos <= c.start) return c.rtl ? c.right : c.left;
  if (pos >= c.end) return c.rtl ? c.left : c.right;
  return caretX_[pos];
}

uint64_t LineLayout::WorkDone() { return layout_work::Done(); }

bool LineLayout::IsStop(size_t pos) const { return pos >= text_.size() || stops_[pos]; }

size_t LineLayout::NextStop(size_t pos) const {
  if (pos >= text_.size()) return text_.size();
  do ++pos;
  while (!IsStop(pos));
  return pos;
}

size_t LineLayout::PreviousStop(size_t pos) const {
  pos = std::min(pos, text_.size());
  if (pos == 0) return 0;
  do --pos;
  while (!IsStop(pos));
  return pos;
}

size_t LineLayout::NextWordStop(size_t i) const {
  const size_t n = text_.size();
  while (i < n && IsWordChar(text_[i])) ++i;
  while (i < n && !IsWordChar(text_[i])) ++i;
  while (!IsStop(i)) ++i;
  return i;
}

size_t LineLayout::PreviousWordStop(size_t i) const {
  i = std::min(i, text_.size());
  while (i > 0 && !IsWordChar(text_[i - 1])) --i;
  while (i > 0 && IsWordChar(text_[i - 1])) --i;
  while (!IsStop(i)) --i;
  return i;
}

std::pair<size_t, size_t> LineLayout::WordAt(size_t i) const {
  if (text_.empty()) return {0, 0};
  if (i >= text_.size()) i = text_.size() - 1;
  const bool word = IsWordChar(text_[i]);
  auto same = [&](wchar_t c) { return word ? IsWordChar(c) : c == text_[i]; };
  size_t start = i, end = i + 1;
  while (start > 0 && same(text_[start - 1])) --start;
  while (end < text_.size() && same(text_[end])) ++end;
  while (!IsStop(start)) --start;
  while (!IsStop(end)) ++end;
  return {start, end};
}

int LineLayout::CaretX(size_t pos) const { return caretX_[std::min(pos, text_.size())]; }

size_t LineLayout::VisualStop(size_t pos, bool right) const {
  const size_t n = text_.size();
  pos = std::min(pos, n);
  if (leftToRight_ && !rightToLeft_) return right ? NextStop(pos) : PreviousStop(pos);
  // The nearest stop beyond pos's x on that side; stops at one x go in logical order.
  auto before = [](int xa, size_t a, int xb, size_t b) { return xa < xb || (xa == xb && a < b); };
  const int x = caretX_[pos];
  size_t best = pos;
  for (size_t i = 0; i <= n; ++i) {
    if (i == pos || !IsStop(i)) continue;
    const bool beyond = right ? before(x, pos, caretX_[i], i) : before(caretX_[i], i, x, pos);
    if (!beyond) continue;
    if (best == pos || (right ? before(caretX_[i], i, caretX_[best], best) : before(caretX_[best], best, caretX_[i], i))) {
      best = i;
    }
  }
  return best;
}

size_t LineLayout::PositionAt(int x) const {
  size_t best = 0;
  int bestDistance = std::abs(caretX_[0] - x);
  size_t i = 1;
  for (; i <= text_.size(); ++i) {
    if (!IsStop(i)) continue;
    const int distance = std::abs(caretX_[i] - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    } else if (leftToRight_ && caretX_[i] > x) {
      break;  // left to right, the stops only go further from here
    }
  }
  return best;
}

size_t LineLayout::CharacterAt(int x) const {
  size_t best = 0;
  int bestDistance = INT_MAX;
  for (size_t k = 0; k < clusters_.Size(); ++k) {
    const Cluster& c = clusters_[k];
    if (c.start >= text_.size()) break;
    if (x >= c.left && x < c.right) {
      best = c.start;
      break;
    }
    const int distance = x < c.left ? c.left - x : x - c.right + 1;
    if (distance < bestDistance) {
      best = c.start;
      bestDistance = distance;
    } else if (leftToRight_ && c.left > x) {
      break;
    }
  }
  return best;
}

std::vector<std::pair<int, int>> LineLayout::Spans(size_t first, size_t last) const {
  std::vector<std::pair<int, int>> spans;
  last = std::min(last, text_.size());
  if (first >= last) return spans;
  for (size_t c = clusterOf_[first]; c < clusters_.Size() && clusters_[c].start < last; ++c) {
    const Cluster& cl = clusters_[c];
    const size_t lo = std::max(first, cl.start), hi = std::min(last, cl.end);
    if (lo >= hi) continue;
    const int a = EdgeX(cl, lo), b = EdgeX(cl, hi);
    if (a != b) spans.emplace_back(std::min(a, b), std::max(a, b));
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::vector<int> LineLayout::Advances() const {
  std::vector<int> out(text_.size(), 0);
  for (size_t k = 0; k < clusters_.Size(); ++k) {
    const Cluster& c = clusters_[k];
    if (c.start < out.size()) out[c.start] = c.right - c.left;
  }
  return out;
}

}  // namespace platform
