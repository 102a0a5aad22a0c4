// Shaped text on the in-memory backend, in pinned fonts: kerning narrows pairs; the folder
// list draws Hebrew and Arabic names right to left with Arabic letters joined, each compared
// with the same letters drawn alone; right-to-left runs with digits between come in visual
// order; a letter with marks takes the face that has them all; the caret stops' places.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_list.h"
#include "platform/gui/fonts.h"
#include "platform/gui/line_layout.h"
#include "platform/gui/window.h"
#include "tests/support/message_pump.h"

using namespace platform;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// The path field's face; index 2 is Simplified Chinese, as fontconfig gives it.
constexpr const char* kNotoCjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Pixels of one picture, row by row (0x00RRGGBB), and the box of its ink (non-white).
struct Picture {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
  RECT Ink(const RECT& within) const {
    RECT box{within.right, within.bottom, within.left, within.top};
    for (int y = within.top; y < within.bottom; ++y) {
      for (int x = within.left; x < within.right; ++x) {
        if (At(x, y) == 0xFFFFFF) continue;
        box.left = std::min<int>(box.left, x);
        box.top = std::min<int>(box.top, y);
        box.right = std::max<int>(box.right, x + 1);
        box.bottom = std::max<int>(box.bottom, y + 1);
      }
    }
    return box;
  }
};

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class ShapedTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    PinFontFile(L"Pinned", kDejaVu);
    PinFontFile(L"Pinned CJK", kNotoCjk, 2);
    LOGFONTW lf;
    lf.lfHeight = -16;
    std::wcsncpy(lf.lfFaceName, L"Pinned", LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&lf);
    std::wcsncpy(lf.lfFaceName, L"Pinned CJK", LF_FACESIZE - 1);
    cjkFont_ = CreateFontIndirectW(&lf);
    dc_ = CreateCompatibleDC(nullptr);
    oldFont_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    SelectObject(dc_, oldFont_);
    DeleteDC(dc_);
    DeleteObject(font_);
    DeleteObject(cjkFont_);
    ClearPinnedFonts();
  }

  int Width(const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // A text drawn alone, black on white, at (0, 0) of a bitmap as wide as it with room around,
  // in the pinned DejaVu Sans or another font.
  Picture Alone(const std::wstring& text, HFONT font = nullptr) {
    HGDIOBJ oldFont = font ? SelectObject(dc_, font) : nullptr;
    Picture p;
    p.width = Width(text) + 20;
    p.height = 40;
    HBITMAP bitmap = CreateCompatibleBitmap(dc_, p.width, p.height);
    HGDIOBJ old = SelectObject(dc_, bitmap);
    RECT all{0, 0, p.width, p.height};
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc_, &all, white);
    DeleteObject(white);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, 0);
    RECT at{0, 0, p.width, p.height};
    DrawTextW(dc_, text.c_str(), -1, &at, DT_SINGLELINE | DT_NOPREFIX);
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    GetBitmapBits(bitmap, static_cast<long>(p.pixels.size() * 4), p.pixels.data());
    SelectObject(dc_, old);
    DeleteObject(bitmap);
    if (oldFont) SelectObject(dc_, oldFont);
    return p;
  }
  // The pixels of a path field holding text, in a font, and the ink inside its border.
  Picture Field(const std::wstring& text, HFONT font, RECT* ink) {
    RegisterWindowClass(L"ShapedParent", ParentProc);
    HWND parent = CreateWindowExW(0, L"ShapedParent", L"shaped", WS_POPUP | WS_VISIBLE, 0, 0, 400, 60, nullptr,
                                  nullptr, nullptr, nullptr);
    HWND edit = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 10, 360, 30, parent,
                                nullptr, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
    SetWindowTextW(edit, text.c_str());
    testsupport::PumpMessages();
    Picture shown;
    shown.pixels = GetWindowPixels(parent, &shown.width, &shown.height);
    DestroyWindow(parent);
    *ink = shown.Ink(RECT{22, 12, 378, 38});
    return shown;
  }

  // Whether a Hebrew word whose ink a control shows in box is drawn right to left: its first
  // letter alone matches the ink's right end, its last the left end.
  ::testing::AssertionResult ShowsRightToLeft(const Picture& shown, const RECT& box, const std::wstring& word) {
    if (box.right <= box.left) return ::testing::AssertionFailure() << "no ink";
    const Picture wordAlone = Alone(word);
    const RECT wordAloneInk = wordAlone.Ink(RECT{0, 0, wordAlone.width, wordAlone.height});
    const int dy = box.top - wordAloneInk.top;  // from a drawing alone to the control
    auto letterAt = [&](wchar_t letter, bool right) {
      const Picture p = Alone(std::wstring(1, letter));
      const RECT ink = p.Ink(RECT{0, 0, p.width, p.height});
      const int dx = right ? box.right - ink.right : box.left - ink.left;
      for (int y = ink.top; y < ink.bottom; ++y) {
        for (int x = ink.left; x < ink.right; ++x) {
          if (p.At(x, y) != shown.At(x + dx, y + dy)) return false;
        }
      }
      return true;
    };
    if (!letterAt(word.front(), true)) return ::testing::AssertionFailure() << "the first letter is not rightmost";
    if (!letterAt(word.back(), false)) return ::testing::AssertionFailure() << "the last letter is not leftmost";
    if (letterAt(word.back(), true)) return ::testing::AssertionFailure() << "drawn left to right";
    return ::testing::AssertionSuccess();
  }
  // Whether nine beh a control shows in box are joined: one stroke along the baseline, far
  // narrower than nine letters standing alone.
  ::testing::AssertionResult ShowsJoined(const Picture& shown, const RECT& box) {
    const int isolated = Width(L"\u0628");
    if (box.right - box.left >= 9 * isolated * 6 / 10) {
      return ::testing::AssertionFailure() << "nine beh take " << box.right - box.left << " px; alone each takes "
                                           << isolated;
    }
    for (int x = box.left; x < box.right; ++x) {
      bool ink = false;
      for (int y = box.top; y < box.bottom; ++y) ink = ink || shown.At(x, y) != 0xFFFFFF;
      if (!ink) return ::testing::AssertionFailure() << "a gap at x " << x;
    }
    return ::testing::AssertionSuccess();
  }

  HFONT font_ = nullptr;
  HFONT cjkFont_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
};

// Kerned pairs come closer than their letters' advances add up to; an unkerned pair does not.
TEST_F(ShapedTextTest, KerningNarrowsPairs) {
  struct Case {
    const wchar_t* pair;
    bool kerned;
  };
  for (const Case& c : {Case{L"AV", true}, Case{L"To", true}, Case{L"Yo", true}, Case{L"HH", false}}) {
    const std::wstring pair = c.pair;
    const int apart = Width(pair.substr(0, 1)) + Width(pair.substr(1, 1));
    if (c.kerned) {
      EXPECT_LT(Width(pair), apart) << WideToMultiByte(CP_UTF8, pair);
    } else {
      EXPECT_EQ(Width(pair), apart) << WideToMultiByte(CP_UTF8, pair);
    }
  }
}

// The folder list over a folder holding a Hebrew and an Arabic name: the Hebrew name is drawn
// from right to left (its first letter rightmost, each letter as it looks alone), the nine
// Arabic letters joined (far narrower than nine letters standing alone, with no gap between).
TEST_F(ShapedTextTest, TheFolderListDrawsRightToLeftNamesInVisualOrderAndJoined) {
  const std::wstring hebrew = L"\u05D0\u05D1\u05D2";  // alef bet gimel
  const std::wstring arabic(9, L'\u0628');            // nine beh
  const std::string root = CreateUniqueTempFolder("", "lumenix-shaped-");
  ASSERT_FALSE(root.empty());
  for (const auto& name : {hebrew, arabic}) std::filesystem::create_directories(root + "/" + ToNativePath(name));

  RegisterWindowClass(L"ShapedParent", ParentProc);
  HWND parent = CreateWindowExW(0, L"ShapedParent", L"shaped", WS_POPUP | WS_VISIBLE, 0, 0, 400, 200, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  detail::FolderList list;
  ASSERT_NE(list.Create(parent, RECT{10, 10, 390, 190}, 7, font_), nullptr);
  list.Open(root, "");
  InvalidateRect(list.Window(), nullptr, 1);
  testsupport::PumpMessages();
  Picture shown;
  shown.pixels = GetWindowPixels(parent, &shown.width, &shown.height);
  ASSERT_EQ(shown.width, 400);

  // The ink of the row that holds a name, in the parent's pixels.
  auto rowInk = [&](const std::wstring& name) {
    const int count = static_cast<int>(SendMessageW(list.Window(), LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      wchar_t label[64] = {};
      SendMessageW(list.Window(), LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(label));
      if (label != name) continue;
      RECT r{};
      SendMessageW(list.Window(), LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
      OffsetRect(&r, 10, 10);
      return shown.Ink(r);
    }
    ADD_FAILURE() << "no row " << WideToMultiByte(CP_UTF8, name);
    return RECT{};
  };

  EXPECT_TRUE(ShowsRightToLeft(shown, rowInk(hebrew), hebrew));
  EXPECT_TRUE(ShowsJoined(shown, rowInk(arabic)));

  DestroyWindow(parent);
  DeleteTree(root);
}

// The path field draws the same way: a Hebrew name right to left, Arabic joined.
TEST_F(ShapedTextTest, ThePathFieldDrawsRightToLeftTextInVisualOrderAndJoined) {
  RegisterWindowClass(L"ShapedParent", ParentProc);
  HWND parent = CreateWindowExW(0, L"ShapedParent", L"shaped", WS_POPUP | WS_VISIBLE, 0, 0, 400, 60, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND edit = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 10, 360, 26, parent, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
  const std::wstring hebrew = L"\u05D0\u05D1\u05D2";
  for (const std::wstring& text : {hebrew, std::wstring(9, L'\u0628')}) {
    SetWindowTextW(edit, text.c_str());
    testsupport::PumpMessages();
    Picture shown;
    shown.pixels = GetWindowPixels(parent, &shown.width, &shown.height);
    ASSERT_EQ(shown.width, 400);
    const RECT ink = shown.Ink(RECT{22, 12, 378, 34});  // inside the border
    if (text == hebrew) {
      EXPECT_TRUE(ShowsRightToLeft(shown, ink, hebrew));
    } else {
      EXPECT_TRUE(ShowsJoined(shown, ink));
    }
  }
  DestroyWindow(parent);
}

// Caret stops in lines that mix directions, as Pango's strong cursor places them: after a
// character of the paragraph's direction at its trailing edge, else at the leading edge of the
// character after; so every stop has a place of its own, left to right in the order given, and
// a hit test at a stop's x (the field's clicks and drags) and the arrows (the stop next on the
// screen) answer by those places.
TEST_F(ShapedTextTest, EachCaretStopHasItsOwnPlaceWhereDirectionsMeet) {
  FontSpec spec;
  spec.face = L"Pinned";
  spec.pixelHeight = 16;
  struct Case {
    const wchar_t* text;
    bool rightToLeft;
    std::vector<size_t> leftToRight;  // every position, as placed on the screen
  } cases[] = {
      {L"ab \u05D0\u05D1\u05D2 cd", false, {0, 1, 2, 3, 5, 4, 6, 7, 8, 9}},
      // Two right-to-left runs with digits between: the digits left to right inside them.
      {L"ab \u05D0\u05D1 123 \u05D2\u05D3 cd", false, {0, 1, 2, 3, 11, 10, 6, 7, 8, 9, 5, 4, 12, 13, 14, 15}},
      // A path whose first strong letter is Hebrew runs right to left, its Latin name inside.
      {L"/\u05D0\u05D1/cd", true, {6, 5, 4, 3, 2, 1, 0}},
      {L"\u05D0\u05D1 cd", true, {5, 4, 3, 2, 1, 0}},
  };
  for (const Case& c : cases) {
    const std::wstring text = c.text;
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, text));
    const auto layout = GetFontRenderer(spec)->Layout(text);
    ASSERT_EQ(layout->Length() + 1, c.leftToRight.size());
    EXPECT_EQ(layout->RightToLeft(), c.rightToLeft);
    EXPECT_EQ(layout->CaretX(c.leftToRight.front()), 0);
    EXPECT_EQ(layout->CaretX(c.leftToRight.back()), layout->Width());
    for (size_t k = 0; k < c.leftToRight.size(); ++k) {
      const size_t pos = c.leftToRight[k];
      if (k > 0) {
        EXPECT_LT(layout->CaretX(c.leftToRight[k - 1]), layout->CaretX(pos)) << "at " << pos;
      }
      EXPECT_EQ(layout->PositionAt(layout->CaretX(pos)), pos);
      EXPECT_EQ(layout->VisualStop(pos, false), c.leftToRight[k > 0 ? k - 1 : 0]) << "left of " << pos;
      EXPECT_EQ(layout->VisualStop(pos, true), c.leftToRight[std::min(k + 1, c.leftToRight.size() - 1)])
          << "right of " << pos;
    }
  }
}

// Two right-to-left runs with digits between in a left-to-right line: the runs of level one
// and above are reversed as a whole (the second Hebrew word left of the first) and the digits
// inside keep their order. Each character's place, and the pixels: the line drawn whole is its
// visual pieces drawn one after another.
TEST_F(ShapedTextTest, RightToLeftRunsWithDigitsBetweenComeInVisualOrder) {
  const std::wstring text = L"ab \u05D0\u05D1 123 \u05D2\u05D3 cd";
  FontSpec spec;
  spec.face = L"Pinned";
  spec.pixelHeight = 16;
  const auto layout = GetFontRenderer(spec)->Layout(text);
  std::vector<std::pair<int, wchar_t>> placed;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto spans = layout->Spans(i, i + 1);
    ASSERT_EQ(spans.size(), 1u) << i;
    placed.emplace_back(spans[0].first, text[i]);
  }
  std::sort(placed.begin(), placed.end());
  std::wstring shown;
  for (const auto& p : placed) shown += p.second;
  EXPECT_EQ(WideToMultiByte(CP_UTF8, shown), WideToMultiByte(CP_UTF8, L"ab \u05D3\u05D2 123 \u05D1\u05D0 cd"));

  const Picture whole = Alone(text);
  Picture pieces = whole;
  std::fill(pieces.pixels.begin(), pieces.pixels.end(), 0xFFFFFF);
  int x = 0;
  for (const std::wstring piece : {L"ab ", L"\u05D2\u05D3", L" 123 ", L"\u05D0\u05D1", L" cd"}) {
    const Picture alone = Alone(piece);
    const int width = Width(piece);
    for (int y = 0; y < alone.height; ++y) {
      for (int px = 0; px < alone.width && x + px < pieces.width; ++px) {
        if (alone.At(px, y) != 0xFFFFFF) pieces.pixels[static_cast<size_t>(y) * pieces.width + x + px] = alone.At(px, y);
      }
    }
    x += width;
  }
  EXPECT_EQ(x, Width(text));
  int differing = 0;
  for (size_t i = 0; i < whole.pixels.size(); ++i) differing += (whole.pixels[i] & 0xFFFFFF) != pieces.pixels[i];
  EXPECT_EQ(differing, 0);
}

// In the path field's CJK face, a letter with marks that face lacks, or cannot put on that
// letter, is drawn whole by the face that has them all (DejaVu Sans, next in the chain): no
// box, and the marks in place. A letter and a mark the CJK face composes stay in it.
TEST_F(ShapedTextTest, ALetterWithMarksTakesTheFaceThatHasThemAll) {
  struct Case {
    const wchar_t* typed;     // decomposed
    const wchar_t* drawn;     // as the face drawing it draws it
    bool inTheCjkFace;
  } cases[] = {
      {L"Q\u030A", L"Q\u030A", false},        // ring above: not in the CJK face
      {L"g\u0308", L"g\u0308", false},        // diaeresis: not in the CJK face
      {L"e\u0323\u0301", L"e\u0323\u0301", false},  // dot below: not in the CJK face
      {L"x\u0301", L"x\u0301", false},        // the CJK face's acute has no place on an x
      {L"e\u0301", L"\u00E9", true},           // composed into the CJK face's own e acute
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, c.typed));
    RECT ink{};
    const Picture field = Field(c.typed, cjkFont_, &ink);
    const Picture alone = Alone(c.drawn, c.inTheCjkFace ? cjkFont_ : font_);
    const RECT aloneInk = alone.Ink(RECT{0, 0, alone.width, alone.height});
    ASSERT_EQ(ink.right - ink.left, aloneInk.right - aloneInk.left);
    ASSERT_EQ(ink.bottom - ink.top, aloneInk.bottom - aloneInk.top);
    int differing = 0;
    for (int y = 0; y < ink.bottom - ink.top; ++y) {
      for (int x = 0; x < ink.right - ink.left; ++x) {
        differing += field.At(ink.left + x, ink.top + y) != alone.At(aloneInk.left + x, aloneInk.top + y);
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// A letter carrying the most marks a path can hold costs an edit what any other text of its
// length does: the caret places of its cluster's positions are found in one pass over it, not
// each by a walk through the cluster (hundreds of millions of steps, seconds per keystroke).
// The layer counts every read of a position's facts and every character it shapes, so such a
// walk shows here however it is written (a walk that counted its own steps once went back in
// uncounted, and this passed at 1.5 s a layout).
TEST_F(ShapedTextTest, ALetterWithThousandsOfMarksIsLaidOutInOnePass) {
  std::wstring text = L"e";
  text.append(32766, L'\u0301');
  const uint64_t before = LineLayout::WorkDone();
  RECT ink{};
  Field(text, font_, &ink);
  EXPECT_LE(LineLayout::WorkDone() - before, 16 * text.size());
}

}  // namespace
