// Reading a long list box or list view: the rows it draws (each as that row's text drawn
// alone in a list of its own), its scroll bar's thumb (as tall as the share of the rows
// shown, at the track's ends for the first and last page), and how the wheel, the keys, a
// click on the track and a dragged thumb move it; a list at its end follows new rows, one
// scrolled up stays, and the list view keeps its place while its rows are deleted and put
// back. On the in-memory backend, and once with real wheel events on an X server of the
// test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_timing.h"
#include "platform/gui/scroll_bar.h"
#include "platform/gui/window.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x_test_input.h"
#include "tests/support/message_pump.h"

using namespace platform;

namespace {

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Ten rows of the lists' 16 pixels fit (with the list view's header above them).
constexpr int kPage = 10, kWidth = 320, kBoxHeight = 164, kViewHeight = 182;
constexpr POINT kListAt{10, 10};  // in its window

std::wstring Line(int i) {
  wchar_t text[16];
  std::swprintf(text, 16, L"line %03d", i);
  return text;
}

struct Thumb {
  int trackTop = 0, trackBottom = 0, top = 0, bottom = 0;
  bool held = false;
};

// What a list shows, read from its window's pixels.
class ListPixels {
 public:
  explicit ListPixels(HWND referenceWindow) : reference_(referenceWindow) {}

  static bool IsView(HWND list) { return GetWindowLongPtrW(list, GWL_STYLE) & LVS_REPORT; }

  static HWND Make(HWND parent, bool view, HFONT font) {
    HWND list = CreateWindowExW(0, view ? L"SysListView32" : L"listbox", L"",
                                WS_CHILD | WS_VISIBLE | (view ? LVS_REPORT : 0), kListAt.x, kListAt.y, kWidth,
                                view ? kViewHeight : kBoxHeight, parent, nullptr, nullptr, nullptr);
    if (!list) return nullptr;
    SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), 1);
    if (view) {
      const struct {
        const wchar_t* text;
        int width;
      } columns[] = {{L"Num", 100}, {L"Status", 150}};
      int index = 0;
      for (const auto& c : columns) {
        LVCOLUMNW column;
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.cx = c.width;
        column.pszText = const_cast<wchar_t*>(c.text);
        SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
      }
    }
    return list;
  }

  // Appends a row: a line, or a list view row of two cells.
  static void Add(HWND list, const std::vector<std::wstring>& cells) {
    if (!IsView(list)) {
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(cells[0].c_str()));
      return;
    }
    LVITEMW item;
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<wchar_t*>(cells[0].c_str());
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    for (size_t c = 1; c < cells.size(); ++c) {
      item.iSubItem = static_cast<int>(c);
      item.pszText = const_cast<wchar_t*>(cells[c].c_str());
      SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  }

  static int Count(HWND list) {
    return static_cast<int>(SendMessageW(list, IsView(list) ? LVM_GETITEMCOUNT : LB_GETCOUNT, 0, 0));
  }
  static int TopIndex(HWND list) {
    return static_cast<int>(SendMessageW(list, IsView(list) ? LVM_GETTOPINDEX : LB_GETTOPINDEX, 0, 0));
  }
  static RECT ItemRect(HWND list, int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, IsView(list) ? LVM_GETITEMRECT : LB_GETITEMRECT, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&r));
    return r;
  }

  // A rectangle of the list's client area, as its window holds it.
  static std::vector<uint32_t> Pixels(HWND list, const RECT& r) {
    HWND top = GetParent(list);
    RECT inWindow, window;
    GetWindowRect(list, &inWindow);
    GetWindowRect(top, &window);
    int width = 0, height = 0;
    const std::vector<uint32_t> all = GetWindowPixels(top, &width, &height);
    std::vector<uint32_t> out;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        const int wx = x + inWindow.left - window.left, wy = y + inWindow.top - window.top;
        out.push_back(wx >= 0 && wy >= 0 && wx < width && wy < height ? all[static_cast<size_t>(wy) * width + wx] & 0xFFFFFF
                                                                      : 0xFF000000u);
      }
    }
    return out;
  }

  // The thumb in the column down the middle of the bar at the list's right edge; false when
  // there is no thumb.
  static bool ReadThumb(HWND list, Thumb* thumb) {
    RECT client;
    GetClientRect(list, &client);
    const int x = client.right - 7;
    const std::vector<uint32_t> column = Pixels(list, RECT{x, 1, x + 1, client.bottom - 1});
    *thumb = Thumb{};
    int trackTop = -1, trackBottom = -1, top = -1, bottom = -1;
    for (int i = 0; i < static_cast<int>(column.size()); ++i) {
      const uint32_t p = column[static_cast<size_t>(i)];
      if (p != 0xFFFFFF) {
        if (trackTop < 0) trackTop = i + 1;
        trackBottom = i + 2;
      }
      if ((p & 0xFF) < 0xC0) {
        if (top < 0) top = i + 1;
        bottom = i + 2;
        thumb->held = (p & 0xFF) < 0x98;
      }
    }
    if (top < 0) return false;
    *thumb = Thumb{trackTop, trackBottom, top, bottom, thumb->held};
    return true;
  }

  // Whether the list draws its rows from top on, each as it looks alone, a page of them, and
  // its thumb (when it has more rows than a page) as tall as its share and where top puts it.
  bool ShowsFrom(HWND list, int top, const std::function<std::vector<std::wstring>(int)>& cells, std::string* why) {
    const int count = Count(list);
    if (TopIndex(list) != top) return *why = "top row " + std::to_string(TopIndex(list)), false;
    RECT client;
    GetClientRect(list, &client);
    for (int row = top; row < std::min(count, top + kPage); ++row) {
      RECT r = ItemRect(list, row);
      if (r.top < 1 || r.bottom > client.bottom - 1) return *why = "row " + std::to_string(row) + " outside", false;
      RECT alone;
      const std::vector<uint32_t> looks = Alone(list, cells(row), &alone);
      const int width = std::min(r.right - r.left, alone.right - alone.left);
      if (width <= 0 || r.bottom - r.top != alone.bottom - alone.top) {
        return *why = "row " + std::to_string(row) + " has no rectangle", false;
      }
      r.right = r.left + width;
      if (Pixels(list, r) != Crop(looks, alone, width)) {
        return *why = "row " + std::to_string(row) + " drawn otherwise", false;
      }
    }
    Thumb thumb;
    const bool hasThumb = ReadThumb(list, &thumb);
    if (count <= kPage) {
      if (hasThumb) return *why = "a thumb with every row shown", false;
      return true;
    }
    if (!hasThumb) return *why = "no thumb", false;
    const int track = thumb.trackBottom - thumb.trackTop, last = count - kPage;
    if (std::abs((thumb.bottom - thumb.top) - std::max(10, track * kPage / count)) > 1) {
      return *why = "thumb " + std::to_string(thumb.bottom - thumb.top) + " of " + std::to_string(track), false;
    }
    if (top == 0 && thumb.top != thumb.trackTop) return *why = "thumb not at the start", false;
    if (top == last && thumb.bottom != thumb.trackBottom) return *why = "thumb not at the end", false;
    if (top > 0 && top < last && (thumb.top == thumb.trackTop || thumb.bottom == thumb.trackBottom)) {
      return *why = "thumb at an end", false;
    }
    return true;
  }

 private:
  static std::vector<uint32_t> Crop(const std::vector<uint32_t>& pixels, const RECT& full, int width) {
    std::vector<uint32_t> out;
    const int fullWidth = full.right - full.left;
    for (int y = 0; y < full.bottom - full.top; ++y) {
      for (int x = 0; x < width; ++x) out.push_back(pixels[static_cast<size_t>(y * fullWidth + x)]);
    }
    return out;
  }

  // A row's pixels as a list of the same kind, size and font shows it as its only row (its
  // rectangle in *rect), clipped to the rectangle's own width.
  std::vector<uint32_t> Alone(HWND list, const std::vector<std::wstring>& cells, RECT* rect) {
    std::wstring key;
    for (const auto& cell : cells) key += cell + L'\n';
    auto& known = looks_[IsView(list)][key];
    if (known.pixels.empty()) {
      HWND other = Make(reference_, IsView(list), reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
      Add(other, cells);
      testsupport::PumpMessages();
      known.rect = ItemRect(other, 0);
      known.pixels = Pixels(other, known.rect);
      DestroyWindow(other);
    }
    *rect = known.rect;
    return known.pixels;
  }

  struct Looks {
    RECT rect;
    std::vector<uint32_t> pixels;
  };
  HWND reference_;
  std::map<bool, std::map<std::wstring, Looks>> looks_;
};

std::vector<std::wstring> BoxLine(int row) { return {Line(row)}; }

class ListScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    RegisterWindowClass(L"ListScrollParent", PlainProc);
    parent_ = CreateWindowExW(0, L"ListScrollParent", L"lists", WS_POPUP | WS_VISIBLE, 20, 20, 560, 300, nullptr,
                              nullptr, nullptr, nullptr);
    reference_ = CreateWindowExW(0, L"ListScrollParent", L"alone", WS_POPUP | WS_VISIBLE, 660, 20, 560, 300, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent_ && reference_);
    LOGFONTW logFont;
    logFont.lfHeight = -12;
    font_ = CreateFontIndirectW(&logFont);
    pixels_ = std::make_unique<ListPixels>(reference_);
  }
  void TearDown() override {
    ReleaseCapture();
    if (parent_) DestroyWindow(parent_);
    if (reference_) DestroyWindow(reference_);
    if (font_) DeleteObject(font_);
  }

  static void Pump() { testsupport::PumpMessages(); }
  // A point of the list's client area in its window's.
  static POINT In(int x, int y) { return POINT{kListAt.x + x, kListAt.y + y}; }
  // Input as the window system routes it, served before what comes next.
  void Wheel(int turn) {
    InjectMouse(parent_, WM_MOUSEWHEEL, In(100, 60).x, In(100, 60).y, MAKEWPARAM(0, turn));
    Pump();
  }
  void Key(WPARAM key) {
    InjectKey(parent_, key, 0);
    Pump();
  }
  void Mouse(UINT message, POINT p, WPARAM keys) {
    InjectMouse(parent_, message, p.x, p.y, keys);
    Pump();
  }
  Thumb ThumbNow(HWND list) {
    Pump();
    Thumb thumb;
    EXPECT_TRUE(ListPixels::ReadThumb(list, &thumb)) << "no thumb";
    return thumb;
  }
  // A click on the track below or above the thumb, as it lies now.
  void TrackClick(HWND list, bool below) {
    const Thumb thumb = ThumbNow(list);
    RECT client;
    GetClientRect(list, &client);
    const POINT p = In(client.right - 7, below ? thumb.bottom + 3 : thumb.top - 3);
    Mouse(WM_LBUTTONDOWN, p, MK_LBUTTON);
    Mouse(WM_LBUTTONUP, p, 0);
  }
  ::testing::AssertionResult Shows(HWND list, int top,
                                   const std::function<std::vector<std::wstring>(int)>& cells = BoxLine) {
    Pump();
    std::string why;
    if (pixels_->ShowsFrom(list, top, cells, &why)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
  }

  HWND parent_ = nullptr;
  HWND reference_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<ListPixels> pixels_;
};

TEST_F(ListScrollTest, ListBoxScrollsByWheelKeysTrackAndThumbAndFollowsNewLinesAtItsEnd) {
  HWND box = ListPixels::Make(parent_, false, font_);
  ASSERT_NE(box, nullptr);
  // As many lines as fit: no bar, and nothing to scroll.
  for (int i = 0; i < kPage; ++i) ListPixels::Add(box, BoxLine(i));
  EXPECT_TRUE(Shows(box, 0));
  Wheel(-WHEEL_DELTA);
  EXPECT_TRUE(Shows(box, 0));
  // A list at its end follows its new lines: the newest stay in sight.
  for (int i = kPage; i < 100; ++i) ListPixels::Add(box, BoxLine(i));
  EXPECT_TRUE(Shows(box, 90));
  RECT client;
  GetClientRect(box, &client);

  struct Step {
    const char* name;
    std::function<void()> act;
    int top;
  } steps[] = {
      {"a notch up", [&] { Wheel(WHEEL_DELTA); }, 87},
      {"two notches up", [&] { Wheel(2 * WHEEL_DELTA); }, 81},
      {"a notch down", [&] { Wheel(-WHEEL_DELTA); }, 84},
      {"half a notch up", [&] { Wheel(WHEEL_DELTA / 2); }, 84},
      {"the other half", [&] { Wheel(WHEEL_DELTA / 2); }, 81},
      {"Up without the focus", [&] { Key(VK_UP); }, 81},
      {"a click on a row", [&] {
         Mouse(WM_LBUTTONDOWN, In(60, 50), MK_LBUTTON);
         Mouse(WM_LBUTTONUP, In(60, 50), 0);
       }, 81},
      {"Up", [&] { Key(VK_UP); }, 80},
      {"Down", [&] { Key(VK_DOWN); }, 81},
      {"Page Up", [&] { Key(VK_PRIOR); }, 71},
      {"Page Down", [&] { Key(VK_NEXT); }, 81},
      {"Page Down to the end", [&] { Key(VK_NEXT); }, 90},
      {"Down at the end", [&] { Key(VK_DOWN); }, 90},
      {"Home", [&] { Key(VK_HOME); }, 0},
      {"Up at the start", [&] { Key(VK_UP); }, 0},
      {"Page Up at the start", [&] { Key(VK_PRIOR); }, 0},
      {"End", [&] { Key(VK_END); }, 90},
      {"up past the start", [&] { Wheel(40 * WHEEL_DELTA); }, 0},
      {"down past the end", [&] { Wheel(-40 * WHEEL_DELTA); }, 90},
      {"Home again", [&] { Key(VK_HOME); }, 0},
      {"the track below the thumb", [&] { TrackClick(box, true); }, 10},
      {"again", [&] { TrackClick(box, true); }, 20},
      {"the track above the thumb", [&] { TrackClick(box, false); }, 10},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(Shows(box, step.top)) << step.name;
  }
  EXPECT_EQ(GetFocus(), box);

  // The thumb drags, holding the pointer outside the list and its window, until the release.
  Thumb thumb = ThumbNow(box);
  const int barX = client.right - 7, grabY = (thumb.top + thumb.bottom) / 2;
  Mouse(WM_LBUTTONDOWN, In(barX, grabY), MK_LBUTTON);
  Pump();
  EXPECT_EQ(GetCapture(), box);
  EXPECT_TRUE(ThumbNow(box).held);
  struct Move {
    const char* name;
    POINT to;
    int top;
  } moves[] = {
      {"a pixel down", In(barX, grabY + 1), 10},
      {"far below the window", In(barX, 600), 90},
      {"far above it", In(barX + 400, -300), 0},
      {"back where it was taken, left of the list", In(-30, grabY), 10},
  };
  for (const Move& move : moves) {
    Mouse(WM_MOUSEMOVE, move.to, MK_LBUTTON);
    EXPECT_TRUE(Shows(box, move.top)) << move.name;
  }
  const int track = thumb.trackBottom - thumb.trackTop;
  Mouse(WM_MOUSEMOVE, In(barX, grabY + track / 3), MK_LBUTTON);
  Pump();
  const int dropped = ListPixels::TopIndex(box);
  EXPECT_GT(dropped, 35);
  EXPECT_LT(dropped, 50);
  EXPECT_TRUE(Shows(box, dropped));
  Mouse(WM_LBUTTONUP, In(barX + 300, grabY + track / 3), 0);
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_FALSE(ThumbNow(box).held);
  Mouse(WM_MOUSEMOVE, In(barX, 1), 0);
  EXPECT_TRUE(Shows(box, dropped)) << "moved after the release";

  // Taken again, and the pointer taken away by another window: the thumb is let go.
  thumb = ThumbNow(box);
  Mouse(WM_LBUTTONDOWN, In(barX, (thumb.top + thumb.bottom) / 2), MK_LBUTTON);
  Pump();
  ASSERT_EQ(GetCapture(), box);
  SetCapture(parent_);
  Pump();
  EXPECT_FALSE(ThumbNow(box).held);
  ReleaseCapture();
  Mouse(WM_MOUSEMOVE, In(barX, 600), MK_LBUTTON);
  Mouse(WM_LBUTTONUP, In(barX, 600), 0);
  EXPECT_TRUE(Shows(box, dropped)) << "dragged after losing the pointer";

  // Scrolled up, it stays where the reader is while lines come; at its end it follows them.
  Key(VK_HOME);
  Key(VK_NEXT);
  EXPECT_TRUE(Shows(box, 10));
  ListPixels::Add(box, BoxLine(100));
  EXPECT_TRUE(Shows(box, 10));
  Key(VK_END);
  EXPECT_TRUE(Shows(box, 91));
  ListPixels::Add(box, BoxLine(101));
  EXPECT_TRUE(Shows(box, 92));
  Wheel(WHEEL_DELTA);
  ListPixels::Add(box, BoxLine(102));
  EXPECT_TRUE(Shows(box, 89));
  Wheel(-WHEEL_DELTA);
  EXPECT_TRUE(Shows(box, 92));
  Wheel(-WHEEL_DELTA);  // down to the end again
  EXPECT_TRUE(Shows(box, 93));
  ListPixels::Add(box, BoxLine(103));
  EXPECT_TRUE(Shows(box, 94));
}

// The info view refreshes its list view by deleting every row and putting them back.
TEST_F(ListScrollTest, ListViewKeepsItsPlaceThroughRefreshes) {
  HWND view = ListPixels::Make(parent_, true, font_);
  ASSERT_NE(view, nullptr);
  int round = 0;
  const auto cells = [&](int row) {
    return std::vector<std::wstring>{std::to_wstring(row + 1), L"round " + std::to_wstring(round)};
  };
  const auto refresh = [&](int rows) {
    ++round;
    SendMessageW(view, LVM_DELETEALLITEMS, 0, 0);
    for (int row = 0; row < rows; ++row) ListPixels::Add(view, cells(row));
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    int top;
  } steps[] = {
      {"filled", [&] { refresh(50); }, 40},
      {"refreshed at the end", [&] { refresh(50); }, 40},
      {"grown at the end", [&] { refresh(60); }, 50},
      {"five notches up", [&] { Wheel(5 * WHEEL_DELTA); }, 35},
      {"refreshed", [&] { refresh(60); }, 35},
      {"grown", [&] { refresh(70); }, 35},
      {"shrunk below the place", [&] { refresh(40); }, 30},
      {"grown again", [&] { refresh(70); }, 30},
      {"the track below the thumb", [&] { TrackClick(view, true); }, 40},
      {"refreshed after the click", [&] { refresh(70); }, 40},
      {"focused and End", [&] {
         Mouse(WM_LBUTTONDOWN, In(60, 60), MK_LBUTTON);
         Mouse(WM_LBUTTONUP, In(60, 60), 0);
         Key(VK_END);
       }, 60},
      {"grown at the end again", [&] { refresh(75); }, 65},
      {"emptied", [&] { refresh(0); }, 0},
      {"filled again", [&] { refresh(20); }, 10},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(Shows(view, step.top, cells)) << step.name;
  }
}

// Held on the track, the bar goes on paging towards the pointer as a system one does: a page
// at the press, then one a tick while the pointer is on the track beyond the thumb, so it
// stops once the thumb reaches the pointer, waits while the pointer is off the track, and
// ends with the release. The ticks are sent here; the bar's own are set too far off to come.
TEST_F(ListScrollTest, HoldingOnTheTrackPagesTowardsThePointer) {
  InputTiming slow;
  slow.trackFirstRepeatMs = slow.trackRepeatMs = 3600 * 1000;
  SetInputTiming(slow);
  for (const bool view : {false, true}) {
    SCOPED_TRACE(view ? "list view" : "list box");
    const auto cells = [&](int row) {
      return view ? std::vector<std::wstring>{Line(row), L"ok"} : BoxLine(row);
    };
    HWND list = ListPixels::Make(parent_, view, font_);
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 100; ++i) ListPixels::Add(list, cells(i));
    Wheel(40 * WHEEL_DELTA);
    ASSERT_TRUE(Shows(list, 0, cells));
    RECT client;
    GetClientRect(list, &client);
    const Thumb thumb = ThumbNow(list);
    const int barX = client.right - 7, track = thumb.trackBottom - thumb.trackTop;
    const auto onTrack = [&](int percent) { return In(barX, thumb.trackTop + track * percent / 100); };
    const auto tick = [&] {
      SendMessageW(list, WM_TIMER, detail::ScrollBar::kRepeatTimer, 0);
      Pump();
    };
    struct Step {
      const char* name;
      std::function<void()> act;
      int top;
    } steps[] = {
        {"pressed below the thumb", [&] { Mouse(WM_LBUTTONDOWN, onTrack(55), MK_LBUTTON); }, 10},
        {"a tick", tick, 20},
        {"off the track, on the rows", [&] { Mouse(WM_MOUSEMOVE, In(60, onTrack(55).y), MK_LBUTTON); tick(); }, 20},
        {"far outside the window", [&] { Mouse(WM_MOUSEMOVE, In(barX, 900), MK_LBUTTON); tick(); }, 20},
        {"back on the track", [&] { Mouse(WM_MOUSEMOVE, onTrack(55), MK_LBUTTON); tick(); }, 30},
        {"two ticks", [&] { tick(); tick(); }, 50},
        {"the thumb under the pointer", tick, 50},
        {"the pointer further down the track", [&] { Mouse(WM_MOUSEMOVE, onTrack(95), MK_LBUTTON); tick(); }, 60},
        {"above the thumb, away from the paging", [&] { Mouse(WM_MOUSEMOVE, onTrack(5), MK_LBUTTON); tick(); }, 60},
        {"released", [&] { Mouse(WM_LBUTTONUP, onTrack(95), 0); tick(); }, 60},
        {"a move after the release", [&] { Mouse(WM_MOUSEMOVE, onTrack(95), 0); tick(); }, 60},
        {"pressed above the thumb", [&] { Mouse(WM_LBUTTONDOWN, onTrack(5), MK_LBUTTON); }, 50},
        {"a tick up", tick, 40},
        {"released up", [&] { Mouse(WM_LBUTTONUP, onTrack(5), 0); tick(); }, 40},
    };
    for (const Step& step : steps) {
      step.act();
      EXPECT_TRUE(Shows(list, step.top, cells)) << step.name;
    }
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(list);
  }
  SetInputTiming(InputTiming{});
}

class ListScrollX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    input_ = std::make_unique<XTestInput>();
    ASSERT_TRUE(input_->Ok());
    RegisterWindowClass(L"ListScrollX11", PlainProc);
    // The window shown last has the keyboard.
    reference_ = CreateWindowExW(0, L"ListScrollX11", L"Lumenix list alone", WS_POPUP | WS_VISIBLE, 500, 60, 400,
                                 200, nullptr, nullptr, nullptr, nullptr);
    hwnd_ = CreateWindowExW(0, L"ListScrollX11", L"Lumenix list test", WS_POPUP | WS_VISIBLE, 60, 60, 400, 200,
                            nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(hwnd_ && reference_);
    LOGFONTW logFont;
    logFont.lfHeight = -12;
    font_ = CreateFontIndirectW(&logFont);
    pixels_ = std::make_unique<ListPixels>(reference_);
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    if (reference_) DestroyWindow(reference_);
    if (font_) DeleteObject(font_);
    input_.reset();
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }
  static bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done); }
  // Whether the window is on the screen: the list's frame is shown there.
  bool Shown() {
    uint32_t pixel = 0;
    return ReadShownPixel(hwnd_, kListAt.x, kListAt.y, &pixel) && pixel == 0x7A7A7A;
  }
  POINT OnScreen(HWND list, int x, int y) {
    POINT p{x, y};
    ClientToScreen(list, &p);
    return p;
  }

  PrivateXServer server_;
  std::unique_ptr<XTestInput> input_;
  HWND hwnd_ = nullptr;
  HWND reference_ = nullptr;
  HFONT font_ = nullptr;
  std::unique_ptr<ListPixels> pixels_;
};

TEST_F(ListScrollX11Test, TheWheelAndKeysScrollALongListBox) {
  HWND box = ListPixels::Make(hwnd_, false, font_);
  ASSERT_NE(box, nullptr);
  for (int i = 0; i < 100; ++i) ListPixels::Add(box, BoxLine(i));
  ASSERT_TRUE(Pump([&] { return Shown(); }));
  std::string why;
  ASSERT_TRUE(Pump([&] { return pixels_->ShowsFrom(box, 90, BoxLine, &why); })) << why;
  const POINT over = OnScreen(box, 100, 60);
  struct Step {
    const char* name;
    std::function<void()> act;
    int top;
  } steps[] = {
      {"two notches up", [&] { input_->Wheel(over.x, over.y, -2); }, 84},
      {"a notch down", [&] { input_->Wheel(over.x, over.y, 1); }, 87},
      {"up past the start", [&] { input_->Wheel(over.x, over.y, -40); }, 0},
      {"a click, then Page Down", [&] {
         input_->Click(over.x, over.y);
         ASSERT_TRUE(Pump([&] { return GetFocus() == box; }));
         input_->Press(XTestInput::Key::PageDown);
       }, 10},
      {"End", [&] { input_->Press(XTestInput::Key::End); }, 90},
      {"Up", [&] { input_->Press(XTestInput::Key::Up); }, 89},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_TRUE(Pump([&] { return pixels_->ShowsFrom(box, step.top, BoxLine, &why); })) << step.name << ": " << why;
  }
}

}  // namespace
