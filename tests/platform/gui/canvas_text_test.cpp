// Drawing on the in-memory backend: fills, blits, bitmaps from the skin, and text placed
// as DrawText's flags say, in a pinned font, with CJK fallback.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window.h"

using namespace platform;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A white 32-bit bitmap in a memory context with a pinned 16 px font and black text.
class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    PinFontFile(L"Pinned", kDejaVu);
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, kW, kH);
    std::vector<uint32_t> white(kW * kH, 0xFFFFFF);
    SetBitmapBits(bitmap_, kW * kH * 4, white.data());
    oldBitmap_ = SelectObject(dc_, bitmap_);
    LOGFONTW lf;
    lf.lfHeight = -16;
    std::wcsncpy(lf.lfFaceName, L"Pinned", LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&lf);
    oldFont_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, 0);
  }
  void TearDown() override {
    SelectObject(dc_, oldFont_);
    SelectObject(dc_, oldBitmap_);
    EXPECT_TRUE(DeleteObject(font_));
    EXPECT_TRUE(DeleteObject(bitmap_));
    DeleteDC(dc_);
    ClearPinnedFonts();
  }
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> p(kW * kH);
    GetBitmapBits(bitmap_, kW * kH * 4, p.data());
    return p;
  }
  // The box of non-white pixels (right and bottom exclusive); empty when none.
  RECT Ink() {
    const auto p = Pixels();
    RECT box{kW, kH, 0, 0};
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if ((p[y * kW + x] & 0xFFFFFF) != 0xFFFFFF) {
          box.left = std::min<int>(box.left, x);
          box.top = std::min<int>(box.top, y);
          box.right = std::max<int>(box.right, x + 1);
          box.bottom = std::max<int>(box.bottom, y + 1);
        }
      }
    }
    return box;
  }
  void Clear() {
    std::vector<uint32_t> white(kW * kH, 0xFFFFFF);
    SetBitmapBits(bitmap_, kW * kH * 4, white.data());
  }

  static constexpr int kW = 300, kH = 120;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
};

TEST_F(CanvasTest, FillBlitAndSelectionRestore) {
  RECT r{10, 10, 20, 30};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  EXPECT_TRUE(FillRect(dc_, &r, red));
  // A brush still selected somewhere cannot be deleted; this one is not.
  EXPECT_TRUE(DeleteObject(red));
  auto p = Pixels();
  EXPECT_EQ(p[10 * kW + 10], 0xFF0000u);   // COLORREF 0x0000FF is red
  EXPECT_EQ(p[29 * kW + 19], 0xFF0000u);
  EXPECT_EQ(p[30 * kW + 19], 0xFFFFFFu);   // the bottom edge is exclusive

  // Blit a 4 x 2 pattern partly past the bitmap's right edge: the rest is clipped.
  HDC src = CreateCompatibleDC(dc_);
  const uint32_t pattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  HBITMAP small = CreateBitmap(4, 2, 1, 32, pattern);
  BITMAP info;
  ASSERT_EQ(GetObjectW(small, sizeof(info), &info), static_cast<int>(sizeof(info)));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmBitsPixel, 32);
  HGDIOBJ old = SelectObject(src, small);
  EXPECT_FALSE(DeleteObject(small));  // selected
  EXPECT_TRUE(BitBlt(dc_, kW - 2, 50, 4, 2, src, 0, 0, SRCCOPY));
  p = Pixels();
  EXPECT_EQ(p[50 * kW + kW - 2], 1u);
  EXPECT_EQ(p[51 * kW + kW - 1], 6u);
  EXPECT_EQ(SelectObject(src, old), small);
  EXPECT_TRUE(DeleteObject(small));
  DeleteDC(src);
}

LRESULT PlainWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A blit onto a window hands the display only the pixels it changed: nothing when the
// picture is the same, the box around the changed pixels otherwise.
TEST_F(CanvasTest, BlitOntoAWindowPresentsOnlyWhatChanged) {
  ASSERT_TRUE(RegisterWindowClass(L"LumenixDamageTest", PlainWindowProc));
  HWND hwnd = CreateWindowExW(0, L"LumenixDamageTest", L"damage", WS_POPUP, 10, 10, kW, kH, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  std::vector<uint32_t> picture(kW * kH, 0x336699);
  SetBitmapBits(bitmap_, kW * kH * 4, picture.data());
  auto blit = [&](int x, int y, int width, int height) {
    HDC window = GetDC(hwnd);
    EXPECT_TRUE(BitBlt(window, x, y, width, height, dc_, x, y, SRCCOPY));
    ReleaseDC(hwnd, window);
    return TakePresentedRect(hwnd);
  };
  auto same = [](RECT a, RECT b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  EXPECT_TRUE(same(blit(0, 0, kW, kH), RECT{0, 0, kW, kH}));  // the first picture: all of it
  EXPECT_TRUE(same(blit(0, 0, kW, kH), RECT{}));              // the same again: nothing
  int width = 0, height = 0;
  EXPECT_EQ(GetWindowPixels(hwnd, &width, &height), picture);
  struct Case {
    std::vector<POINT> changed;
    RECT blitted;
    RECT presented;
  };
  const Case cases[] = {
      {{{5, 7}}, {0, 0, kW, kH}, {5, 7, 6, 8}},                        // one pixel
      {{{40, 3}, {2, 90}}, {0, 0, kW, kH}, {2, 3, 41, 91}},            // the box around two
      {{{kW - 1, kH - 1}}, {0, 0, kW, kH}, {kW - 1, kH - 1, kW, kH}},  // the last pixel
      {{{100, 50}, {10, 10}}, {50, 20, 150, 70}, {100, 50, 101, 51}},  // only inside the blit
  };
  uint32_t value = 1;
  for (const Case& c : cases) {
    for (const POINT& p : c.changed) picture[p.y * kW + p.x] = value++;
    SetBitmapBits(bitmap_, kW * kH * 4, picture.data());
    const RECT got = blit(c.blitted.left, c.blitted.top, c.blitted.right - c.blitted.left,
                          c.blitted.bottom - c.blitted.top);
    EXPECT_TRUE(same(got, c.presented)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
  }
  const std::vector<uint32_t> shown = GetWindowPixels(hwnd, &width, &height);
  EXPECT_EQ(shown[50 * kW + 100], picture[50 * kW + 100]);
  EXPECT_NE(shown[10 * kW + 10], picture[10 * kW + 10]);  // outside the last blit
  DestroyWindow(hwnd);
}

TEST_F(CanvasTest, TextLandsWhereItsFlagsSay) {
  const RECT box{20, 20, 280, 100};
  struct Case {
    UINT format;
    const char* name;
  } cases[] = {{DT_LEFT | DT_SINGLELINE, "left"},
               {DT_CENTER | DT_VCENTER | DT_SINGLELINE, "centre"},
               {DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, "right bottom"},
               {DT_CENTER | DT_VCENTER, "vcentre without single line"}};
  for (const auto& c : cases) {
    Clear();
    RECT r = box;
    DrawTextW(dc_, L"Lumenix", -1, &r, c.format);
    const RECT ink = Ink();
    ASSERT_LT(ink.left, ink.right) << c.name;
    EXPECT_GE(ink.left, box.left) << c.name;
    EXPECT_LE(ink.right, box.right) << c.name;
    EXPECT_GE(ink.top, box.top) << c.name;
    EXPECT_LE(ink.bottom, box.bottom) << c.name;
    const int leftGap = ink.left - box.left, rightGap = box.right - ink.right;
    const int topGap = ink.top - box.top, bottomGap = box.bottom - ink.bottom;
    switch (c.format & (DT_CENTER | DT_RIGHT)) {
      case DT_CENTER: EXPECT_NEAR(leftGap, rightGap, 3) << c.name; break;
      case DT_RIGHT: EXPECT_LE(rightGap, 2) << c.name; break;
      default: EXPECT_LE(leftGap, 2) << c.name; break;
    }
    if (c.format == (DT_CENTER | DT_VCENTER | DT_SINGLELINE)) {
      EXPECT_NEAR(topGap, bottomGap, 6) << c.name;
    }
    if (c.format & DT_BOTTOM) {
      EXPECT_LE(bottomGap, 6) << c.name;
    }
    // Without DT_SINGLELINE vertical centring is ignored: the text starts at the top.
    if (!(c.format & DT_SINGLELINE)) {
      EXPECT_LE(topGap, 6) << c.name;
    }
  }
}

TEST_F(CanvasTest, CalcRectMeasuresWithoutDrawing) {
  SIZE wide, word;
  GetTextExtentPoint32W(dc_, L"a longer line", -1, &wide);
  GetTextExtentPoint32W(dc_, L"wrapped", -1, &word);
  RECT r{5, 5, 250, 5};
  const int height = DrawTextW(dc_, L"short\na longer line", -1, &r, DT_CALCRECT);
  EXPECT_EQ(r.right, 5 + wide.cx);  // shrinks to the widest line
  EXPECT_EQ(height, 2 * wide.cy);
  EXPECT_EQ(r.bottom, 5 + height);
  // Word breaking within a narrow rectangle: every line fits, the rectangle shrinks.
  RECT narrow{0, 0, word.cx + 10, 0};
  const int lines = DrawTextW(dc_, L"wrapped text wrapped", -1, &narrow, DT_CALCRECT | DT_WORDBREAK) / wide.cy;
  EXPECT_EQ(lines, 3);
  EXPECT_EQ(narrow.right, word.cx);
  EXPECT_EQ(Ink().right, 0);  // nothing was drawn
}

// A line too wide for its box with DT_END_ELLIPSIS is drawn as the longest start of it that
// fits with "…" after it, placed by its own width; a line that fits is drawn as it is. Each
// case gives the same pixels as the text it should show, drawn without the flag.
TEST_F(CanvasTest, EndEllipsisShortensOnlyWhatDoesNotFit) {
  const auto width = [&](const std::wstring& text) {
    SIZE size;
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return static_cast<int>(size.cx);
  };
  const std::wstring line = L"Lumenix keeps every folder name whole";
  const int half = width(line) / 2;
  // The longest start of line that fits in half with the ellipsis, found by measuring.
  std::wstring cut = L"…";
  for (size_t n = line.size(); n > 0; --n) {
    if (width(line.substr(0, n) + L"…") <= half) {
      cut = line.substr(0, n) + L"…";
      break;
    }
  }
  ASSERT_GT(cut.size(), 5u);
  struct Case {
    const char* name;
    std::wstring text;
    int width;
    UINT format;
    std::wstring shown;
  } cases[] = {
      {"fits", L"Lumenix", 200, DT_SINGLELINE, L"Lumenix"},
      {"fits exactly", line, width(line), DT_SINGLELINE, line},
      {"too wide", line, half, DT_SINGLELINE, cut},
      {"too wide, right", line, half, DT_SINGLELINE | DT_RIGHT, cut},
      {"too wide, centred", line, half, DT_SINGLELINE | DT_CENTER | DT_VCENTER, cut},
      {"room for the ellipsis only", L"WWW", width(L"…") + 1, DT_SINGLELINE, L"…"},
      {"two lines, the second too wide", L"short\n" + line, half, 0, L"short\n" + cut},
  };
  for (const auto& c : cases) {
    const RECT box{10, 10, 10 + c.width, 100};
    Clear();
    RECT r = box;
    DrawTextW(dc_, c.shown.c_str(), -1, &r, c.format);
    const std::vector<uint32_t> expected = Pixels();
    Clear();
    r = box;
    DrawTextW(dc_, c.text.c_str(), -1, &r, c.format | DT_END_ELLIPSIS);
    EXPECT_TRUE(Pixels() == expected) << c.name;
    const RECT ink = Ink();
    EXPECT_LT(ink.left, ink.right) << c.name;
    EXPECT_GE(ink.left, box.left) << c.name;
    EXPECT_LE(ink.right, box.right) << c.name;
  }
}

// The layout a drawing call reports is the one drawn: its lines as wrapped, their widths,
// and a word broken inside when the box is narrower than the word. Measuring is not reported.
TEST_F(CanvasTest, DrawingReportsItsTextLayout) {
  std::vector<TextLayout> seen;
  SetTextLayoutObserver([&](const TextLayout& layout) { seen.push_back(layout); });
  SIZE word, line;
  GetTextExtentPoint32W(dc_, L"wrapped", -1, &word);
  GetTextExtentPoint32W(dc_, L"wrapped text", -1, &line);
  RECT measure{0, 0, line.cx, 0};
  DrawTextW(dc_, L"wrapped text wrapped", -1, &measure, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_TRUE(seen.empty());
  RECT box{10, 10, 10 + line.cx, 100};
  DrawTextW(dc_, L"wrapped text wrapped", -1, &box, DT_WORDBREAK);
  RECT narrow{10, 10, 10 + word.cx / 2, 100};
  DrawTextW(dc_, L"&wrapped", -1, &narrow, DT_WORDBREAK);
  SetTextLayoutObserver(nullptr);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].text, L"wrapped text wrapped");
  EXPECT_EQ(seen[0].lineWidths, (std::vector<int>{line.cx, word.cx}));
  EXPECT_EQ(seen[0].lineHeight, line.cy);
  EXPECT_EQ(seen[0].rect.right, 10 + line.cx);
  EXPECT_EQ(seen[0].format, DT_WORDBREAK);
  EXPECT_FALSE(seen[0].brokenWord);
  EXPECT_EQ(seen[1].text, L"wrapped");  // as shown: the prefix mark is not
  EXPECT_TRUE(seen[1].brokenWord);
  EXPECT_GT(seen[1].lineWidths.size(), 1u);
}

TEST_F(CanvasTest, ChineseTextInALatinFaceDrawsFallbackGlyphs) {
  LOGFONTW lf;
  lf.lfHeight = -18;
  std::wcsncpy(lf.lfFaceName, L"ArialMT", LF_FACESIZE - 1);
  HFONT latin = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc_, latin);
  RECT r{0, 0, kW, kH};
  DrawTextW(dc_, L"安装 インストール", -1, &r, DT_SINGLELINE);
  const RECT ink = Ink();
  EXPECT_GT(ink.right - ink.left, 100);
  FontSpec spec;
  spec.face = L"ArialMT";
  spec.pixelHeight = 18;
  // Every script of the UI texts: Latin with accents, Cyrillic, Chinese (both), Japanese.
  EXPECT_TRUE(GetFontRenderer(spec)->HasGlyphs(L"Instalace Előző Установка 安装 安裝 インストール"));
  SelectObject(dc_, old);
  DeleteObject(latin);
}

TEST_F(CanvasTest, SkinBitmapsAndTemplatesAreCompiledIn) {
  struct Size {
    int id, w, h;
  } sizes[] = {{190, 311, 311}, {185, 622, 405}, {191, 622, 405}, {133, 255, 255}, {138, 197, 44},
               {140, 17, 21},   {155, 602, 10},  {157, 14, 14},   {161, 100, 32},  {165, 13, 7},
               {169, 26, 26},   {175, 30, 30},   {179, 17, 21},   {154, 342, 228}, {195, 16, 16},
               {196, 16, 16},   {197, 16, 16},   {198, 16, 16},   {199, 16, 16},   {200, 16, 16},
               {201, 16, 16},   {202, 16, 16}};
  for (const auto& s : sizes) {
    HBITMAP b = LoadBitmapW(nullptr, MAKEINTRESOURCEW(s.id));
    ASSERT_NE(b, nullptr) << s.id;
    BITMAP info;
    GetObjectW(b, sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, s.w) << s.id;
    EXPECT_EQ(info.bmHeight, s.h) << s.id;
    DeleteObject(b);
  }
  // Bitmaps the application never has stay absent.
  for (int id : {300, 302, 305, 308}) EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(id)), nullptr) << id;
  // The colour keys the renderer skips sit in the corners of 132 and 133.
  for (auto [id, key] : {std::pair{132, 0xFFFFFFu}, std::pair{133, 0x42237Eu}}) {
    HBITMAP b = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    std::vector<uint32_t> p(id == 132 ? 311 * 311 : 255 * 255);
    GetBitmapBits(b, static_cast<long>(p.size() * 4), p.data());
    EXPECT_EQ(p.front() & 0xFFFFFF, key) << id;
    EXPECT_EQ(p.back() & 0xFFFFFF, key) << id;
    DeleteObject(b);
  }
  wchar_t text[32];
  EXPECT_EQ(LoadStringW(nullptr, 1500, text, 32), 8);
  EXPECT_EQ(std::wstring(text), L"official");
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(107));
  EXPECT_NE(icon, nullptr);
  DestroyIcon(icon);
}

}  // namespace
