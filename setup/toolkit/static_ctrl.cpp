/*
 * Draws a static control's bitmap and text, and can record the width of each line the text wraps
 * into. Paint measures the text with DT_CALCRECT, centres it vertically for DT_EDITCONTROL and
 * then draws it. MeasureLines runs from Paint only while both m_bMeasureLines and
 * m_bNeedsMeasuring are set. It clears the second flag, so the widths are measured once until
 * something sets it again. GetLineWidths returns a copy of those widths under the guard.
 */
#include "setup/toolkit/static_ctrl.h"

#include "foundation/string_helpers.h"
#include "platform/system.h"

using namespace platform;

namespace {

constexpr uint16_t kLangChinese = 0x04;
constexpr uint16_t kLangJapanese = 0x11;

int32_t TextWidth(HDC hdc, const std::wstring& text) {
  SIZE size;
  // A failed measurement counts as zero width.
  if (!GetTextExtentPointW(hdc, text.c_str(), static_cast<int>(text.size()), &size)) return 0;
  return size.cx;
}

}  // namespace

StaticCtrl::StaticCtrl(HWND parent, int32_t left, int32_t top, int32_t right, int32_t bottom)
    : CommonCtrl(parent, left, top, right, bottom) {}

void StaticCtrl::SetMeasureLines(int32_t flag) {
  auto guard = Guard();
  m_bMeasureLines = flag;
}

std::vector<int32_t> StaticCtrl::GetLineWidths() {
  auto guard = Guard();
  return m_vecLineWidths;
}

int StaticCtrl::Draw(HDC hdc) {
  return DrawLocked(hdc, [this](HDC dc) { return Paint(dc); });
}

int StaticCtrl::Paint(HDC hdc) {
  if (!m_bVisible) return 0;
  if (m_bDrawBitmap) DrawBitmap(hdc, m_hStateBitmap[0]);
  // Empty text draws only the bitmap and leaves the recorded line widths untouched.
  if (m_strText.empty()) return 1;
  RECT rect = m_rect.GetRect();
  RECT measured = rect;
  HGDIOBJ old = m_hFont ? SelectObject(hdc, m_hFont) : nullptr;
  DrawTextW(hdc, m_strText.c_str(), static_cast<int>(m_strText.size()), &measured, m_nTextFormat | DT_CALCRECT);
  // Measuring happens while the control's font is selected; the available width is the width
  // DT_CALCRECT produced.
  if (m_bMeasureLines && m_bNeedsMeasuring) MeasureLines(hdc, measured.right - measured.left);
  if (old) SelectObject(hdc, old);
  const int32_t measuredHeight = measured.bottom - measured.top;
  if ((m_nTextFormat & DT_EDITCONTROL) && measuredHeight < m_rect.Height()) {
    // Example: a box 135 high with text measured at 48 moves the top down by (135 - 48) / 2 = 43.
    rect.top += (m_rect.Height() - measuredHeight) / 2;
  }
  DrawTextIn(hdc, m_strText, m_hFont, m_clrText, rect, m_nTextFormat);
  m_rcText = measured;
  return 1;
}

void StaticCtrl::MeasureLines(HDC hdc, int32_t available) {
  m_vecLineWidths.clear();
  const int32_t whole = TextWidth(hdc, m_strText);
  // The mask keeps the primary language of the system's language id.
  const uint16_t primary = GetSystemDefaultLangID() & 0x3FF;
  if (whole <= available) {
    m_vecLineWidths.push_back(whole);
  } else if (m_strText.find(L' ') == std::wstring::npos || primary == kLangChinese || primary == kLangJapanese) {
    // By characters; a character wider than the whole width still gets a line of its own.
    std::wstring line;
    for (wchar_t c : m_strText) {
      const std::wstring longer = line + c;
      if (!line.empty() && TextWidth(hdc, longer) > available) {
        m_vecLineWidths.push_back(TextWidth(hdc, line));
        line.assign(1, c);
      } else {
        line = longer;
      }
    }
    m_vecLineWidths.push_back(TextWidth(hdc, line));
  } else {
    // By words: a word after another on its line counts the blank before it; a word
    // that starts a line does not.
    const std::vector<std::wstring> words = SplitWString(m_strText, L" ");
    int32_t running = 0;
    bool lineEmpty = true;
    for (const std::wstring& word : words) {
      if (lineEmpty) {
        running = TextWidth(hdc, word);
        lineEmpty = false;
        continue;
      }
      // The blank is measured together with the word, and the word moves to a new line when the
      // sum passes the available width.
      const int32_t width = TextWidth(hdc, L" " + word);
      if (running + width > available) {
        m_vecLineWidths.push_back(running);
        // The new line starts with the word alone, without the blank before it.
        running = TextWidth(hdc, word);
      } else {
        running += width;
      }
    }
    // The last line is always pushed, even when the previous word just filled its line.
    m_vecLineWidths.push_back(running);
  }
  m_bNeedsMeasuring = 0;
}
