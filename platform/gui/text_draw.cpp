// Text measuring and drawing: DrawText's line breaking, alignment and measuring.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/gui/canvas_internal.h"
#include "platform/codepage.h"

namespace platform {
using namespace detail;

namespace {

// WrapParagraph treats any character in these ranges as a break opportunity on either side of it.
bool IsCjk(wchar_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// "&&" shows one "&"; a single "&" marks a mnemonic and is not shown.
std::wstring StripPrefixes(const std::wstring& text) {
  // A lone "&" at the very end has nothing to show and is dropped, so "Save&" gives "Save" and
  // "Save &As" gives "Save As".
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'&') {
      out += text[i];
    } else if (i + 1 < text.size()) {
      out += text[++i];
    }
  }
  return out;
}

// Only blanks are trimmed, not tabs or other white space.
void TrimRight(std::wstring* s) {
  while (!s->empty() && s->back() == L' ') s->pop_back();
}

// Breaks one paragraph into lines no wider than width: after blanks, around CJK
// characters, and inside a word only when the word alone is too wide (then *brokenWord).
void WrapParagraph(FontRenderer& font, const std::wstring& p, int width, std::vector<std::wstring>* lines,
                   bool* brokenWord) {
  // One advance per character, indexed like p; line widths here are sums of these, not
  // measurements of whole lines.
  const std::vector<int> adv = font.Advances(p);
  const size_t n = p.size();
  // An empty paragraph still yields one empty line, so a blank line between two line breaks keeps
  // its height.
  if (n == 0) {
    lines->push_back(L"");
    return;
  }
  size_t start = 0;
  while (start < n) {
    int lineWidth = 0;
    size_t lastBreak = start;
    size_t end = n;
    size_t i = start;
    for (; i < n; ++i) {
      // The position before a CJK character is a break; i > start keeps the break off the line's
      // first character.
      if (IsCjk(p[i]) && i > start) lastBreak = i;
      // The i > start test lets a line's first character through even when it alone is wider than
      // width, so each pass moves start forward and the loop ends. With advances of 10 and width
      // 35, in "ab cd" the blank sets lastBreak to 3 and "c" would reach 40, so the line ends at 3
      // as "ab" and "cd" follows. "abcdef" at width 25 has no break and splits into "ab", "cd",
      // "ef" with *brokenWord set.
      if (lineWidth + adv[i] > width && i > start) {
        if (p[i] == L' ') {
          end = i;
        } else if (lastBreak > start) {
          end = lastBreak;
        } else {
          end = i;
          *brokenWord = true;
        }
        break;
      }
      lineWidth += adv[i];
      if (p[i] == L' ' || IsCjk(p[i])) lastBreak = i + 1;
    }
    if (i == n) end = n;
    std::wstring line = p.substr(start, end - start);
    TrimRight(&line);
    lines->push_back(line);
    // Blanks at a break are skipped so the next line starts with a visible character.
    start = end;
    while (start < n && p[start] == L' ') ++start;
  }
}

// The longest start of a line that fits in width with "…" after it (the ellipsis alone when
// nothing else fits). The ellipsis is "..." in a font chain without its glyph.
std::wstring WithEndEllipsis(FontRenderer& font, const std::wstring& line, int width) {
  const std::wstring dots = font.HasGlyphs(L"\u2026") ? L"\u2026" : L"...";
  const std::vector<int> adv = font.Advances(line);
  // What is left for the text once the ellipsis is placed. When width is smaller than the
  // ellipsis, room is negative, no character is taken and the ellipsis alone comes back.
  int room = width - font.Measure(dots);
  size_t n = 0;
  while (n < line.size() && adv[n] <= room) room -= adv[n++];
  // A kerned or shaped text may measure otherwise than its advances add up to.
  while (n > 0 && font.Measure(line.substr(0, n) + dots) > width) --n;
  return line.substr(0, n) + dots;
}

// The atomic lets DrawTextW skip building a layout without taking the lock when no observer is
// set; the function itself is only read or replaced under this mutex.
std::mutex g_observerMutex;
std::function<void(const TextLayout&)> g_observer;
std::atomic<bool> g_observed{false};

// Called under the lock, so that once the observer is replaced no call to the old one is
// still running.
void ReportLayout(const TextLayout& layout) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  if (g_observer) g_observer(layout);
}

// Draws one line at (x, y) in the context's coordinates, clipped to clip (context
// coordinates, null for none).
void DrawLine(HDC hdc, FontRenderer& font, int x, int y, const std::wstring& line, int lineWidth, const RECT* clip) {
  DrawTarget t;
  if (!GetDrawTarget(hdc, &t)) return;
  RECT area = t.clip;
  if (clip) {
    area.left = std::max(area.left, t.originX + clip->left);
    area.top = std::max(area.top, t.originY + clip->top);
    area.right = std::min(area.right, t.originX + clip->right);
    area.bottom = std::min(area.bottom, t.originY + clip->bottom);
  }
  // The buffer's mutex is held through the fill, the glyph drawing and NoteDrawn.
  std::lock_guard<std::mutex> lock(t.buffer->mutex);
  area.left = std::max(area.left, 0);
  area.top = std::max(area.top, 0);
  area.right = std::min(area.right, t.buffer->width);
  area.bottom = std::min(area.bottom, t.buffer->height);
  // Nothing is drawn or noted when the clip, the target and the buffer leave no area in common.
  if (area.right <= area.left || area.bottom <= area.top) return;
  const int bx = t.originX + x, by = t.originY + y;
  // The opaque background covers the line's box, lineWidth by the font height, within the area,
  // before the glyphs go on top.
  if (hdc->bkMode == OPAQUE) {
    const uint32_t back = ColorRefToPixel(hdc->bkColour);
    for (int row = std::max(by, static_cast<int>(area.top)); row < std::min(by + font.Height(), static_cast<int>(area.bottom)); ++row) {
      for (int col = std::max(bx, static_cast<int>(area.left)); col < std::min(bx + lineWidth, static_cast<int>(area.right)); ++col) {
        t.buffer->pixels[static_cast<size_t>(row) * t.buffer->width + col] = back;
      }
    }
  }
  GlyphTarget g;
  g.pixels = t.buffer->pixels.data();
  g.width = t.buffer->width;
  g.height = t.buffer->height;
  g.clipLeft = area.left;
  g.clipTop = area.top;
  g.clipRight = area.right;
  g.clipBottom = area.bottom;
  font.Draw(g, bx, by, line, ColorRefToPixel(hdc->textColour));
  // The noted rectangle is the line's box cut to the area, its right edge two pixels past the
  // measured width.
  NoteDrawn(hdc, RECT{std::max(bx, static_cast<int>(area.left)), std::max(by, static_cast<int>(area.top)),
                      std::min(bx + lineWidth + 2, static_cast<int>(area.right)),
                      std::min(by + font.Height(), static_cast<int>(area.bottom))});
}

}  // namespace

namespace detail {

std::shared_ptr<FontRenderer> RendererOf(HDC hdc) {
  return GetFontRenderer(FontSpecOf(CurrentFont(hdc)->font, GetScreenDpi()));
}

void DrawTextLine(HDC hdc, int x, int y, const std::wstring& text, const RECT* clip) {
  if (!hdc) return;
  auto font = RendererOf(hdc);
  // The width of the whole text sizes the opaque background.
  DrawLine(hdc, *font, x, y, text, font->Measure(text), clip);
}

}  // namespace detail

int DrawTextW(HDC hdc, const wchar_t* text, int count, RECT* rect, UINT format) {
  if (!hdc || !text || !rect) return 0;
  // A negative count takes the text up to its terminating null.
  std::wstring s(text, count < 0 ? std::wcslen(text) : static_cast<size_t>(count));
  // Prefixes are stripped before any measuring, so widths match the text that is drawn.
  if (!(format & DT_NOPREFIX)) s = StripPrefixes(s);
  auto font = RendererOf(hdc);
  const int lineHeight = font->Height();
  const int width = rect->right - rect->left;
  const bool single = (format & DT_SINGLELINE) != 0;

  std::vector<std::wstring> lines;
  bool brokenWord = false;
  if (single) {
    std::wstring line;
    for (wchar_t c : s) {
      // Line breaks are removed, not turned into blanks, so "a\r\nb" shows as "ab".
      if (c != L'\r' && c != L'\n') line += c;
    }
    lines.push_back(line);
  } else {
    size_t start = 0;
    for (;;) {
      size_t nl = s.find(L'\n', start);
      std::wstring paragraph = s.substr(start, nl == std::wstring::npos ? std::wstring::npos : nl - start);
      // Lines ending in "\r\n" give the same paragraphs as ones ending in "\n".
      if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
      if (format & DT_WORDBREAK) {
        WrapParagraph(*font, paragraph, width, &lines, &brokenWord);
      } else {
        lines.push_back(paragraph);
      }
      if (nl == std::wstring::npos) break;
      start = nl + 1;
    }
  }
  std::vector<int> widths;
  int widest = 0;
  for (const auto& line : lines) {
    widths.push_back(font->Measure(line));
    widest = std::max(widest, widths.back());
  }
  const int total = lineHeight * static_cast<int>(lines.size());
  // DT_CALCRECT returns before any ellipsis, report or drawing. Only right and bottom change, to
  // fit the widest line and all lines.
  if (format & DT_CALCRECT) {
    rect->right = rect->left + widest;
    rect->bottom = rect->top + total;
    return total;
  }
  // Only lines wider than the rectangle are shortened. Their widths are measured again so
  // alignment uses the shortened width.
  if (format & DT_END_ELLIPSIS) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (widths[i] <= width) continue;
      lines[i] = WithEndEllipsis(*font, lines[i], width);
      widths[i] = font->Measure(lines[i]);
    }
  }
  // The observer sees the final lines' widths, after any ellipsis and before drawing. Nothing is
  // reported for an empty text.
  if (g_observed && !s.empty()) ReportLayout(TextLayout{s, *rect, format, widths, lineHeight, brokenWord});
  // Vertical centre and bottom apply to a single line only.
  int y = rect->top;
  if (single && (format & DT_VCENTER)) {
    // With top 0, bottom 30 and a line height of 16, the line starts at y = 7.
    y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
  } else if (single && (format & DT_BOTTOM)) {
    y = rect->bottom - lineHeight;
  }
  // With DT_NOCLIP lines may extend past the rectangle; DrawLine still keeps to the drawing
  // target's own clip.
  const RECT* clip = (format & DT_NOCLIP) ? nullptr : rect;
  for (size_t i = 0; i < lines.size(); ++i, y += lineHeight) {
    // An edit control does not show a partly visible last line.
    if ((format & DT_EDITCONTROL) && i > 0 && y + lineHeight > rect->bottom) break;
    // With clipping, drawing stops at the first line that starts at or below the bottom.
    // DT_EDITCONTROL stops one line sooner, at a partly visible one, but always draws the first.
    if (clip && y >= rect->bottom) break;
    int x = rect->left;
    if (format & DT_CENTER) {
      // A line wider than the rectangle gets a negative offset and sticks out equally on both
      // sides.
      x = rect->left + (width - widths[i]) / 2;
    } else if (format & DT_RIGHT) {
      x = rect->right - widths[i];
    }
    // An empty line draws nothing but still advances y by a line height.
    if (!lines[i].empty()) DrawLine(hdc, *font, x, y, lines[i], widths[i], clip);
  }
  // The height of all lines, including any that clipping left undrawn.
  return total;
}

int DrawTextA(HDC hdc, const char* text, int count, RECT* rect, UINT format) {
  // A null context or rectangle is left to DrawTextW to refuse.
  if (!text) return 0;
  const std::wstring wide = MultiByteToWide(CP_ACP, text, count < 0 ? std::strlen(text) : static_cast<size_t>(count));
  // The wide text's own length is passed, since the conversion may change the character count.
  return DrawTextW(hdc, wide.c_str(), static_cast<int>(wide.size()), rect, format);
}

BOOL GetTextExtentPoint32W(HDC hdc, const wchar_t* text, int count, SIZE* size) {
  if (!hdc || !text || !size) return 0;
  auto font = RendererOf(hdc);
  const std::wstring s(text, count < 0 ? std::wcslen(text) : static_cast<size_t>(count));
  size->cx = font->Measure(s);
  // The height is the font's line height, whatever the text.
  size->cy = font->Height();
  return 1;
}

void SetTextLayoutObserver(std::function<void(const TextLayout&)> observer) {
  std::lock_guard<std::mutex> lock(g_observerMutex);
  // The flag is set before the function is swapped, both under the lock; an empty function turns
  // reporting off.
  g_observed = static_cast<bool>(observer);
  g_observer = std::move(observer);
}

BOOL GetTextExtentPointW(HDC hdc, const wchar_t* text, int count, SIZE* size) {
  return GetTextExtentPoint32W(hdc, text, count, size);
}

BOOL TextOutW(HDC hdc, int x, int y, const wchar_t* text, int count) {
  if (!hdc || !text) return 0;
  auto font = RendererOf(hdc);
  const std::wstring s(text, count < 0 ? std::wcslen(text) : static_cast<size_t>(count));
  // Only the drawing target's own clip applies; the background is still filled when the context's
  // background mode is opaque.
  DrawLine(hdc, *font, x, y, s, font->Measure(s), nullptr);
  return 1;
}

}  // namespace platform
