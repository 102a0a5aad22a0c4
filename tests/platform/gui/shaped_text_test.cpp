// Shaped text on the in-memory backend, in a pinned font: kerning narrows pairs, and the
// folder list draws Hebrew and Arabic names right to left with Arabic letters joined, each
// compared with the same letters drawn alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/folder_list.h"
#include "platform/gui/fonts.h"
#include "platform/gui/window.h"
#include "tests/support/message_pump.h"

using namespace platform;

namespace {

constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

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
    LOGFONTW lf;
    lf.lfHeight = -16;
    std::wcsncpy(lf.lfFaceName, L"Pinned", LF_FACESIZE - 1);
    font_ = CreateFontIndirectW(&lf);
    dc_ = CreateCompatibleDC(nullptr);
    oldFont_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    SelectObject(dc_, oldFont_);
    DeleteDC(dc_);
    DeleteObject(font_);
    ClearPinnedFonts();
  }

  int Width(const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // A text drawn alone, black on white, at (0, 0) of a bitmap as wide as it with room around.
  Picture Alone(const std::wstring& text) {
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
    return p;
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

// Caret stops in a line that mixes directions: inside the Hebrew word the caret goes leftwards
// as the position grows, the Latin words around it rightwards, and a hit test at a stop's x
// answers a stop there (the field's clicks and drags go by it).
TEST_F(ShapedTextTest, CaretStopsFollowEachRunsDirection) {
  FontSpec spec;
  spec.face = L"Pinned";
  spec.pixelHeight = 16;
  const auto layout = GetFontRenderer(spec)->Layout(L"ab \u05D0\u05D1\u05D2 cd");
  ASSERT_EQ(layout->Length(), 9u);
  struct Case {
    size_t before, after;  // positions whose carets lie left and right of each other
  } cases[] = {{0, 1}, {1, 2}, {2, 5}, {5, 4}, {4, 3}, {7, 8}, {8, 9}};
  for (const Case& c : cases) {
    EXPECT_LT(layout->CaretX(c.before), layout->CaretX(c.after)) << c.before << " against " << c.after;
  }
  EXPECT_EQ(layout->CaretX(0), 0);
  EXPECT_EQ(layout->CaretX(9), layout->Width());
  // Where the directions meet, two positions share an x (the Hebrew word's start and end at
  // its right edge); a hit there answers either.
  for (size_t i = 0; i <= layout->Length(); ++i) {
    EXPECT_EQ(layout->CaretX(layout->PositionAt(layout->CaretX(i))), layout->CaretX(i)) << "at the caret x of " << i;
  }
  EXPECT_EQ(layout->CaretX(3), layout->CaretX(6));
  EXPECT_EQ(layout->PositionAt(layout->CaretX(4) + 1), 4u);
}

}  // namespace
