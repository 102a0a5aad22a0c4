/*
 * Counts layout work in one process-wide atomic total, and wraps each HarfBuzz call so that it
 * adds its cost before it runs.
 */
#include "platform/gui/layout_work.h"

#include <hb.h>

namespace platform {
namespace layout_work {
namespace {

// Relaxed order: only the running total matters, so layouts on several threads may add at once.
std::atomic<uint64_t> g_steps{0};

}  // namespace

uint64_t Done() { return g_steps.load(std::memory_order_relaxed); }

void Add(uint64_t steps) { g_steps.fetch_add(steps, std::memory_order_relaxed); }

void Shape(hb_font_t* font, hb_buffer_t* buffer) {
  // One step per character in the buffer, counted before hb_shape turns them into glyphs.
  Add(hb_buffer_get_length(buffer));
  hb_shape(font, buffer, nullptr, 0);
}

bool NominalGlyph(hb_font_t* font, uint32_t character, uint32_t* glyph) {
  Add(1);
  hb_codepoint_t found = 0;
  const bool has = hb_font_get_nominal_glyph(font, character, &found) != 0;
  // Callers such as FaceChooser::Has pass null when only the answer matters.
  if (glyph) *glyph = found;
  return has;
}

bool GlyphExtents(hb_font_t* font, uint32_t glyph, hb_glyph_extents_t* extents) {
  Add(1);
  return hb_font_get_glyph_extents(font, glyph, extents) != 0;
}

}  // namespace layout_work
}  // namespace platform
