// FreeType faces found through fontconfig, a fallback chain per face and size, shaped by HarfBuzz.
#include "platform/gui/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>

#include <algorithm>
#include <list>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/ascii_case.h"
#include "platform/codepage.h"

namespace platform {
namespace {

// FreeType faces are not thread-safe; one lock serves the whole text layer.
std::recursive_mutex g_fontMutex;
// Created on the first call to OpenFace, which runs in the Renderer constructor while
// GetFontRenderer holds g_fontMutex.
FT_Library g_library = nullptr;
// Keyed by the lower-cased face name; ResolveFontFile looks here before any alias or fontconfig
// query.
std::map<std::wstring, FontFile> g_pinned;

// Face names are names: ASCII case, whatever the locale.
std::wstring Lower(std::wstring s) { return AsciiLowered(std::move(s)); }

// Asks fontconfig for a family; empty when the best match is another family.
FontFile MatchFamily(const std::string& family, bool bold, bool exact) {
  // Keyed by family, weight and exactness. The entry is made before fontconfig is asked, so a
  // failed lookup stays cached as an empty FontFile and is never retried. The cache has no lock of
  // its own; its callers in this file hold g_fontMutex.
  static std::map<std::tuple<std::string, bool, bool>, FontFile> cache;
  auto key = std::make_tuple(family, bold, exact);
  auto cached = cache.find(key);
  if (cached != cache.end()) return cached->second;
  FontFile& out = cache[key];
  if (!FcInit()) return out;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    FcChar8* found = nullptr;
    int index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // With exact set, the match counts only if one of its family names equals the requested one,
    // ignoring ASCII case. Without it, fontconfig's best match is taken whatever its family.
    bool familyOk = !exact;
    for (int i = 0; exact && FcPatternGetString(match, FC_FAMILY, i, &found) == FcResultMatch; ++i) {
      if (EqualAsciiNoCase(reinterpret_cast<const char*>(found), family)) familyOk = true;
    }
    if (familyOk && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      out.path = reinterpret_cast<const char*>(file);
      out.index = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return out;
}

// Answers the first family in order that matches exactly, or an empty FontFile when none does.
FontFile FirstFamily(std::initializer_list<const char*> families, bool bold) {
  for (const char* family : families) {
    FontFile f = MatchFamily(family, bold, true);
    if (!f.path.empty()) return f;
  }
  return {};
}

FontFile CjkFile(bool bold) {
  return FirstFamily({"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Noto Sans CJK JP"}, bold);
}
FontFile DefaultFile(bool bold) {
  FontFile f = FirstFamily({"DejaVu Sans"}, bold);
  // DejaVu Sans when it is installed under that name; otherwise whatever fontconfig picks for
  // "sans-serif".
  return f.path.empty() ? MatchFamily("sans-serif", bold, false) : f;
}

// A face of its own for each renderer: FreeType and HarfBuzz keep the size on the face.
FT_Face OpenFace(const FontFile& file, int pixelHeight) {
  // The height is clamped to at least one pixel. A bitmap-only face takes its first fixed size
  // instead.
  if (!g_library && FT_Init_FreeType(&g_library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(g_library, file.path.c_str(), file.index, &face) != 0) return nullptr;
  if (FT_IS_SCALABLE(face)) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::max(1, pixelHeight)));
  } else if (face->num_fixed_sizes > 0) {
    FT_Select_Size(face, 0);
  }
  return face;
}

class Renderer : public FontRenderer {
 public:
  Renderer(const FontSpec& spec, const std::vector<FontFile>& chain) : spec_(spec) {
    for (const auto& file : chain) {
      FT_Face face = OpenFace(file, spec.pixelHeight);
      if (!face) continue;
      faces_.push_back(face);
      // The font takes its own reference to the face.
      hb_font_t* font = hb_ft_font_create_referenced(face);
      // Hinted advances, as the glyphs are drawn hinted.
      hb_ft_font_set_load_flags(font, FT_LOAD_DEFAULT);
      // The second member flags faces that need synthetic bold (see Embolden).
      shaping_.push_back(ShapingFace{font, Embolden(face) ? 1 : 0});
    }
    if (!faces_.empty()) {
      // The metrics are 26.6 fixed point, rounded up to whole pixels: an ascender of 832 gives
      // (832+63)>>6 = 13, and 833 gives 14. The descender is negative in FreeType, so it is
      // negated first.
      ascent_ = static_cast<int>((faces_[0]->size->metrics.ascender + 63) >> 6);
      descent_ = static_cast<int>((-faces_[0]->size->metrics.descender + 63) >> 6);
    }
  }
  ~Renderer() override {
    for (auto& f : shaping_) hb_font_destroy(f.font);
    for (FT_Face face : faces_) FT_Done_Face(face);
  }
  int Ascent() const override { return ascent_; }
  int Descent() const override { return descent_; }

  std::shared_ptr<const LineLayout> Layout(const std::wstring& text) override {
    std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
    auto it = layouts_.find(text);
    if (it != layouts_.end()) {
      // On a hit, the text's list node moves to the front, marking it most recently used without
      // copying the string.
      recent_.splice(recent_.begin(), recent_, it->second.second);
      return it->second.first;
    }
    auto layout = LineLayout::Shape(text, shaping_);
    recent_.push_front(text);
    layouts_.emplace(text, std::make_pair(layout, recent_.begin()));
    cachedChars_ += text.size();
    // Evicts from the back (least recent) until at most 1024 texts and 65536 characters remain.
    // One entry is always kept, so a single text longer than the character budget still stays
    // cached. For example, 65000 cached characters plus a new 1000 gives 66000, so old texts go
    // until the total is back under the limit.
    while (layouts_.size() > kCachedLayouts || (cachedChars_ > kCachedChars && layouts_.size() > 1)) {
      cachedChars_ -= recent_.back().size();
      layouts_.erase(recent_.back());
      recent_.pop_back();
    }
    return layout;
  }

  int Draw(GlyphTarget& t, int x, int y, const LineLayout& line, uint32_t pixel) override {
    std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
    // y is the top of the cell; the baseline sits one ascent below it.
    const int baseline = y + ascent_;
    for (const PlacedGlyph& placed : line.Glyphs()) {
      const CachedGlyph& g = Cached(placed.face, placed.glyph);
      const int left = x + placed.x + g.left;
      // Glyphs wholly outside the horizontal clip are skipped; partly visible ones are clipped
      // pixel by pixel below.
      if (left >= t.clipRight || left + g.width <= t.clipLeft) continue;
      const int top = baseline + placed.y - g.top;
      for (int row = 0; row < g.rows; ++row) {
        const int py = top + row;
        if (py < t.clipTop || py >= t.clipBottom) continue;
        for (int col = 0; col < g.width; ++col) {
          const int px = left + col;
          if (px < t.clipLeft || px >= t.clipRight) continue;
          const unsigned alpha = g.coverage[static_cast<size_t>(row) * g.width + col];
          if (alpha) Blend(&t.pixels[py * t.width + px], pixel, alpha);
        }
      }
    }
    if (spec_.underline) {
      // The underline goes a third of the descent below the baseline, and at least one pixel: a
      // descent of 4 gives 1 pixel, a descent of 9 gives 3.
      const int py = baseline + std::max(1, descent_ / 3);
      if (py >= t.clipTop && py < t.clipBottom) {
        for (int px = std::max(x, t.clipLeft); px < std::min(x + line.Width(), t.clipRight); ++px) {
          t.pixels[py * t.width + px] = pixel;
        }
      }
    }
    // The answer is the layout's advance width, whether or not clipping hid any of it.
    return line.Width();
  }

  bool HasGlyphs(const std::wstring& text) override {
    std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
    for (wchar_t c : text) {
      // A character counts as covered when any face in the chain maps it to a non-zero glyph
      // index.
      const bool found = std::any_of(faces_.begin(), faces_.end(), [c](FT_Face face) {
        return FT_Get_Char_Index(face, static_cast<FT_ULong>(c)) != 0;
      });
      if (!found) return false;
    }
    return true;
  }

 private:
  // The renderer redraws the same few texts many times a second; a long path field's text is
  // shaped once per edit. A line takes about 64 bytes a character, so only a couple of the
  // longest texts stay.
  static constexpr size_t kCachedLayouts = 1024;
  static constexpr size_t kCachedChars = 1 << 16;

  // Blends blue, green and red (shifts 0, 8 and 16) with rounding, leaving the top byte 0. Source
  // 255 over 0 at alpha 128 gives (32640+127)/255 = 128.
  static void Blend(uint32_t* dst, uint32_t src, unsigned alpha) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const unsigned s = (src >> shift) & 0xFF, d = (*dst >> shift) & 0xFF;
      out |= ((s * alpha + d * (255 - alpha) + 127) / 255) << shift;
    }
    *dst = out;
  }

  // Only faces without a bold style of their own are emboldened, so a bold request still thickens
  // fallback faces that lack a bold style.
  bool Embolden(FT_Face face) const { return spec_.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD); }

  // A rendered glyph, kept so repeated text is rendered once.
  struct CachedGlyph {
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> coverage;
  };

  // The glyph is keyed by its face's place in the chain and its glyph index. On any failure the
  // empty entry (width 0) stays cached, so Draw skips the glyph and the load is not retried.
  const CachedGlyph& Cached(int faceIndex, unsigned index) {
    auto key = std::make_pair(faceIndex, index);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    CachedGlyph& g = glyphs_[key];
    if (faceIndex < 0 || static_cast<size_t>(faceIndex) >= faces_.size()) return g;
    FT_Face face = faces_[static_cast<size_t>(faceIndex)];
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return g;
    if (Embolden(face) && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // 64 in 26.6 units strengthens the outline by one pixel.
      FT_Outline_Embolden(&face->glyph->outline, 64);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
    for (int row = 0; row < g.rows; ++row) {
      for (int col = 0; col < g.width; ++col) {
        // Rows are pitch bytes apart, which may be more than the width.
        const unsigned char* line = bm.buffer + row * bm.pitch;
        g.coverage[static_cast<size_t>(row) * g.width + col] =
            bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[col / 8] >> (7 - col % 8)) & 1) * 255 : line[col];
      }
    }
    return g;
  }

  FontSpec spec_;
  std::vector<FT_Face> faces_;
  std::vector<ShapingFace> shaping_;
  // Under g_fontMutex.
  std::map<std::pair<int, unsigned>, CachedGlyph> glyphs_;
  std::list<std::wstring> recent_;  // most recently used first
  // Each text maps to its shaped layout and to its node in recent_, so a hit can be moved and an
  // eviction can find the map entry.
  std::unordered_map<std::wstring, std::pair<std::shared_ptr<const LineLayout>, std::list<std::wstring>::iterator>>
      layouts_;
  // Sum of the lengths of all cached texts, checked against kCachedChars.
  size_t cachedChars_ = 0;
  int ascent_ = 0;
  int descent_ = 0;
};

}  // namespace

FontFile ResolveFontFile(const std::wstring& face, bool bold) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  // Names compare in ASCII lower case; a pinned name wins over every alias.
  const std::wstring key = Lower(face);
  auto pinned = g_pinned.find(key);
  if (pinned != g_pinned.end()) return pinned->second;
  FontFile f;
  // Known Windows face names map to free equivalents. An empty name, "ms shell dlg" and "system"
  // skip fontconfig and fall to the default.
  if (key == L"微软雅黑" || key == L"microsoft yahei" || key == L"microsoft yahei ui") {
    f = CjkFile(bold);
  } else if (key == L"arialmt" || key == L"arial") {
    f = FirstFamily({"Liberation Sans"}, bold);
  } else if (!key.empty() && key != L"ms shell dlg" && key != L"system") {
    // Any other name goes to fontconfig as UTF-8 and is accepted only when the family matches
    // exactly.
    f = MatchFamily(WideToMultiByte(CP_UTF8, face), bold, true);
  }
  return f.path.empty() ? DefaultFile(bold) : f;
}

void PinFontFile(const std::wstring& face, const std::string& path, int index) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  // A later pin replaces an earlier one for the same name.
  g_pinned[Lower(face)] = FontFile{path, index};
}

void ClearPinnedFonts() {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  g_pinned.clear();
}

std::shared_ptr<FontRenderer> GetFontRenderer(const FontSpec& spec) {
  std::lock_guard<std::recursive_mutex> lock(g_fontMutex);
  // Never destroyed: threads that outlive main (a dialog's workers) may still draw text at exit,
  // and a renderer lets go of its faces when it goes.
  static auto& cache = *new std::map<std::tuple<std::wstring, int, int, std::string>, std::shared_ptr<FontRenderer>>();
  const FontFile primary = ResolveFontFile(spec.face, spec.bold);
  auto key = std::make_tuple(Lower(spec.face), spec.pixelHeight,
                             (spec.bold ? 1 : 0) | (spec.italic ? 2 : 0) | (spec.underline ? 4 : 0),
                             primary.path + "#" + std::to_string(primary.index));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  // Chain: the face itself, a CJK face, then DejaVu Sans.
  std::vector<FontFile> chain{primary, CjkFile(spec.bold), DefaultFile(spec.bold)};
  auto renderer = std::make_shared<Renderer>(spec, chain);
  cache[key] = renderer;
  return renderer;
}

}  // namespace platform
