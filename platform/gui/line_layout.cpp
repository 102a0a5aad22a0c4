// Shaping one line: FriBidi levels, runs of one level, face and script shaped by HarfBuzz,
// runs put in visual order, then the clusters' x spans and the caret stops.
#include "platform/gui/line_layout.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwctype>

namespace platform {
namespace {

// 26.6 fixed point to whole pixels, rounded.
int Px(int64_t fixed) { return static_cast<int>((fixed + 32) >> 6); }

hb_unicode_funcs_t* Unicode() { return hb_unicode_funcs_get_default(); }

// Characters that belong to the one before them: marks, joiners, variation selectors and
// skin-tone modifiers. The caret never stands before them.
bool Extends(uint32_t c) {
  switch (hb_unicode_general_category(Unicode(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      break;
  }
  return c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
         (c >= 0x1F3FB && c <= 0x1F3FF);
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

}  // namespace

std::shared_ptr<const LineLayout> LineLayout::Shape(const std::wstring& text, const std::vector<ShapingFace>& faces) {
  auto out = std::make_shared<LineLayout>();
  LineLayout& l = *out;
  l.text_ = text;
  const size_t n = text.size();
  l.stops_.assign(n + 1, true);
  l.caretX_.assign(n + 1, 0);
  l.clusterOf_.assign(n, 0);
  if (n == 0 || faces.empty()) {
    l.clusters_.push_back(Cluster{0, n, 0, 0, false});
    return out;
  }

  // Code points as shaped: controls (a tab) take a blank's place.
  std::vector<uint32_t> cps(n);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<uint32_t>(text[i]);
    cps[i] = c < 0x20 || c == 0x7F || c > 0x10FFFF ? 0x20 : c;
    if (i > 0 && Extends(cps[i])) l.stops_[i] = false;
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

  // Runs of one level, face and script. A character goes to the first face that has it; a mark
  // stays with its base, and a blank or punctuation with the face before it when that has it.
  std::vector<Run> runs;
  int previousFace = -1;
  hb_script_t script = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = cps[i];
    hb_codepoint_t glyph = 0;
    const hb_script_t own = hb_unicode_script(Unicode(), c);
    int face = -1;
    if (previousFace >= 0 && (!l.stops_[i] || (!IsRealScript(own) &&
                                                hb_font_get_nominal_glyph(faces[previousFace].font, c, &glyph)))) {
      face = previousFace;
    }
    for (size_t f = 0; face < 0 && f < faces.size(); ++f) {
      if (hb_font_get_nominal_glyph(faces[f].font, c, &glyph)) face = static_cast<int>(f);
    }
    if (face < 0) face = 0;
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
    previousFace = face;
  }
  l.leftToRight_ = std::none_of(levels.begin(), levels.end(), [](FriBidiLevel v) { return (v & 1) != 0; });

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
    hb_shape(faces[run.face].font, buffer, nullptr, 0);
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
    s.firstCluster = l.clusters_.size();
    for (size_t k = 0; k < s.starts.size(); ++k) {
      const size_t end = k + 1 < s.starts.size() ? s.starts[k + 1] : run.start + run.length;
      for (size_t i = s.starts[k]; i < end; ++i) l.clusterOf_[i] = l.clusters_.size();
      l.clusters_.push_back(Cluster{s.starts[k], end, INT_MAX, INT_MIN, (run.level & 1) != 0});
    }
  }
  hb_buffer_destroy(buffer);

  // Pen positions in 26.6 along the visual order; each cluster spans its glyphs' advances.
  std::vector<int64_t> left(l.clusters_.size(), INT64_MAX), right(l.clusters_.size(), INT64_MIN);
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
  for (size_t c = 0; c < l.clusters_.size(); ++c) {
    if (left[c] > right[c]) left[c] = right[c] = 0;  // no glyph: a character the shaper dropped
    l.clusters_[c].left = Px(left[c]);
    l.clusters_[c].right = Px(right[c]);
  }
  for (size_t i = 0; i < n; ++i) l.caretX_[i] = l.EdgeX(l.clusters_[l.clusterOf_[i]], i);
  l.caretX_[n] = l.EdgeX(l.clusters_[l.clusterOf_[n - 1]], n);
  return out;
}

int LineLayout::EdgeX(const Cluster& c, size_t pos) const {
  size_t stops = 0, before = 0;
  for (size_t p = c.start; p < c.end; ++p) {
    if (!stops_[p] && p != c.start) continue;
    ++stops;
    if (p > c.start && p <= pos) ++before;
  }
  if (pos >= c.end) before = stops;
  stops = std::max<size_t>(stops, 1);
  const int share = static_cast<int>((c.right - c.left) * static_cast<int64_t>(before) / static_cast<int64_t>(stops));
  return c.rtl ? c.right - share : c.left + share;
}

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

size_t LineLayout::PositionAt(int x) const {
  size_t best = 0;
  int bestDistance = std::abs(caretX_[0] - x);
  for (size_t i = 1; i <= text_.size(); ++i) {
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
  for (const Cluster& c : clusters_) {
    if (c.start >= text_.size()) break;
    if (x >= c.left && x < c.right) return c.start;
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
  for (size_t c = clusterOf_[first]; c < clusters_.size() && clusters_[c].start < last; ++c) {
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
  for (const Cluster& c : clusters_) {
    if (c.start < out.size()) out[c.start] = c.right - c.left;
  }
  return out;
}

}  // namespace platform
