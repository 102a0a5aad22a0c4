// The text layer's measuring work, counted where it is done rather than where a caller
// remembers to add it: every call into the shaper goes through Shape and its relatives here,
// and a line's per-position and per-cluster facts sit in CountedArrays, whose every read is a
// step. A walk over a line's positions, however it is written, so costs what it reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct hb_font_t;
struct hb_buffer_t;
struct hb_glyph_extents_t;

namespace platform {
namespace layout_work {

// Steps counted so far by every layout of the process.
uint64_t Done();
void Add(uint64_t steps);

// The shaper's calls: each counts its characters (or glyphs) as steps.
void Shape(hb_font_t* font, hb_buffer_t* buffer);
bool NominalGlyph(hb_font_t* font, uint32_t character, uint32_t* glyph);
bool GlyphExtents(hb_font_t* font, uint32_t glyph, hb_glyph_extents_t* extents);

}  // namespace layout_work

// An array whose reads each count a step; its elements are set through Set or PushBack, so no
// reference lets a read pass uncounted.
template <typename T>
class CountedArray {
 public:
  using Read = typename std::vector<T>::const_reference;

  void Assign(size_t count, const T& value) { items_.assign(count, value); }
  void PushBack(T value) { items_.push_back(std::move(value)); }
  void Set(size_t index, T value) { items_[index] = std::move(value); }
  size_t Size() const { return items_.size(); }
  Read operator[](size_t index) const {
    layout_work::Add(1);
    return items_[index];
  }

 private:
  std::vector<T> items_;
};

}  // namespace platform
