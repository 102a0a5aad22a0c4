// The "edit" class on the in-memory backend, driven by routed pointer and key input: what
// it shows (border, text, caret; a long text scrolled inside the border) after every edit,
// a paste of the clipboard's text, and the selection: made by keys, drag, Shift+click and
// double-click, replaced, copied and cut through the process's clipboard, and shown highlighted.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/message_pump.h"

using namespace platform;
using testsupport::FieldShowsText;

namespace {

LRESULT ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class EditControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    RegisterWindowClass(L"EditParent", ParentProc);
    parent_ = CreateWindowExW(0, L"EditParent", L"edit test", WS_POPUP | WS_VISIBLE, 20, 20, 600, 80, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    edit_ = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 44, 20, 505, 26,
                            parent_, nullptr, nullptr, nullptr);
    ASSERT_NE(edit_, nullptr);
    LOGFONTW logFont;
    logFont.lfHeight = -14;
    font_ = CreateFontIndirectW(&logFont);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
    // The setup dialog's formatting rectangle: the client area moved 4 right and 1 down.
    RECT format{4, 1, 509, 27};
    SendMessageW(edit_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
  }
  void TearDown() override {
    SetMemoryClipboardText(L"");
    if (parent_) DestroyWindow(parent_);
    if (font_) DeleteObject(font_);
  }

  static void Pump() { testsupport::PumpMessages(); }
  // A key as the window system routes it, then what the field holds and shows.
  ::testing::AssertionResult Press(WPARAM key, wchar_t character, const std::wstring& expected) {
    InjectKey(parent_, key, character);
    Pump();
    const std::wstring text = GetWindowTextString(edit_);
    if (text != expected) {
      return ::testing::AssertionFailure() << "holds \"" << WideToMultiByte(CP_UTF8, text) << "\"";
    }
    return FieldShowsText(edit_, expected, true);
  }

  // The selection as EM_GETSEL answers it: start and end.
  std::pair<int, int> Selection() {
    const LRESULT sel = SendMessageW(edit_, EM_GETSEL, 0, 0);
    return {LOWORD(sel), HIWORD(sel)};
  }
  // A click that gives the field the focus, then the caret at the text's end.
  void Focus() {
    InjectMouse(parent_, WM_LBUTTONDOWN, 44 + 10, 30, MK_LBUTTON);
    InjectMouse(parent_, WM_LBUTTONUP, 44 + 10, 30, 0);
    InjectKey(parent_, VK_END, 0);
    Pump();
    ASSERT_EQ(GetFocus(), edit_);
  }
  // The size of one line of the field's font ("X").
  SIZE LineSize() {
    HDC dc = GetDC(edit_);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE line{};
    GetTextExtentPoint32W(dc, L"X", 1, &line);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    return line;
  }
  // The parent's client x of the boundary before character i of text, unscrolled.
  int XOf(const std::wstring& text, size_t i) {
    HDC dc = GetDC(edit_);
    HGDIOBJ old = SelectObject(dc, font_);
    SIZE size;
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(i), &size);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    return 44 + 4 + size.cx;
  }
  void Mouse(UINT message, int x, WPARAM keys) {
    InjectMouse(parent_, message, x, 30, keys);
    Pump();
  }

  HWND parent_ = nullptr;
  HWND edit_ = nullptr;
  HFONT font_ = nullptr;
};

TEST_F(EditControlTest, KeysAndPasteEditTheTextAndShowAtOnce) {
  SetWindowTextW(edit_, L"/opt/app");
  Pump();
  EXPECT_TRUE(FieldShowsText(edit_, L"/opt/app", false));

  // A click gives the field the focus and the caret, at the character boundary nearest it.
  InjectMouse(parent_, WM_LBUTTONDOWN, 44 + 200, 30, MK_LBUTTON);
  InjectMouse(parent_, WM_LBUTTONUP, 44 + 200, 30, 0);
  Pump();
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_EQ(LOWORD(SendMessageW(edit_, EM_GETSEL, 0, 0)), 8);
  EXPECT_TRUE(FieldShowsText(edit_, L"/opt/app", true));

  struct Step {
    WPARAM key;
    wchar_t character;
    const wchar_t* clipboard;  // null: unchanged
    const wchar_t* expected;
  } steps[] = {
      {VK_HOME, 0, nullptr, L"/opt/app"},
      {VK_DELETE, 0, nullptr, L"opt/app"},
      {0, L'/', nullptr, L"/opt/app"},
      {0, L's', nullptr, L"/sopt/app"},
      {VK_BACK, L'\b', nullptr, L"/opt/app"},
      {VK_END, 0, nullptr, L"/opt/app"},
      {VK_LEFT, 0, nullptr, L"/opt/app"},
      {VK_LEFT, 0, nullptr, L"/opt/app"},
      {VK_DELETE, 0, nullptr, L"/opt/ap"},
      {VK_RIGHT, 0, nullptr, L"/opt/ap"},
      {VK_RIGHT, 0, nullptr, L"/opt/ap"},  // the end stops the caret
      {0, L'2', nullptr, L"/opt/ap2"},
      // Ctrl+V: the clipboard's first line, at the caret.
      {0, 0x16, L"/Lumenix 路径\nsecond line", L"/opt/ap2/Lumenix 路径"},
      {VK_HOME, 0, nullptr, L"/opt/ap2/Lumenix 路径"},
      {0, 0x16, L"/srv", L"/srv/opt/ap2/Lumenix 路径"},
      {0, 0x16, L"", L"/srv/opt/ap2/Lumenix 路径"},  // an empty clipboard changes nothing
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(1, static_cast<char>(step.character)) + " key " + std::to_string(step.key));
    if (step.clipboard) SetMemoryClipboardText(step.clipboard);
    EXPECT_TRUE(Press(step.key, step.character, step.expected));
  }
}

// A text wider than the field scrolls to keep the caret in view and never covers the border
// or the margin before the formatting rectangle.
TEST_F(EditControlTest, ALongTextScrollsInsideTheBorder) {
  const std::wstring longPath = L"/home/someone/" + std::wstring(60, L'w') + L"/Tarvex/Lumenix";
  SetWindowTextW(edit_, longPath.c_str());
  Pump();
  EXPECT_TRUE(FieldShowsText(edit_, longPath, false));
  InjectMouse(parent_, WM_LBUTTONDOWN, 44 + 100, 30, MK_LBUTTON);
  Pump();
  InjectKey(parent_, VK_END, 0);
  Pump();
  EXPECT_TRUE(FieldShowsText(edit_, longPath, true));
  // The caret at the end shows inside the text area (which the border ends at 504).
  const std::vector<uint32_t> pixels = [&] {
    int width = 0, height = 0;
    return GetWindowPixels(parent_, &width, &height);
  }();
  int caretColumn = -1;
  for (int x = 44 + 4; x < 44 + 504; ++x) {
    bool dark = true;
    for (int y = 20 + 2; y < 20 + 14; ++y) dark = dark && (pixels[static_cast<size_t>(y) * 600 + x] & 0xFFFFFF) == 0;
    if (dark) caretColumn = x - 44;
  }
  EXPECT_GE(caretColumn, 490) << "no caret near the field's right end";
  SetMemoryClipboardText(L"/more");
  EXPECT_TRUE(Press(0, 0x16, longPath + L"/more"));
  EXPECT_TRUE(Press(VK_HOME, 0, longPath + L"/more"));
}

// Keys with modifiers, one after another from the text's end: where the selection goes, what
// replaces or removes it, and what the clipboard holds.
TEST_F(EditControlTest, KeysSelectReplaceCopyCutAndPaste) {
  SetWindowTextW(edit_, L"/opt/Tarvex/Lumenix");
  Focus();
  SetMemoryClipboardText(L"");
  constexpr UINT S = MOD_SHIFT, C = MOD_CONTROL;
  struct Step {
    WPARAM key;
    wchar_t character;
    UINT modifiers;
    const wchar_t* clipboardBefore;  // null: as it is
    const wchar_t* text;
    int start, end;
    const wchar_t* clipboard;  // null: not checked
  } steps[] = {
      {VK_LEFT, 0, S, nullptr, L"/opt/Tarvex/Lumenix", 18, 19, nullptr},
      {VK_HOME, 0, S, nullptr, L"/opt/Tarvex/Lumenix", 0, 19, nullptr},
      {VK_RIGHT, 0, S, nullptr, L"/opt/Tarvex/Lumenix", 1, 19, nullptr},  // the caret moves, the anchor stays
      {VK_RIGHT, 0, S | C, nullptr, L"/opt/Tarvex/Lumenix", 5, 19, nullptr},  // to the next word
      {VK_LEFT, 0, 0, nullptr, L"/opt/Tarvex/Lumenix", 5, 5, nullptr},  // collapses to its start
      {VK_RIGHT, 0, S | C, nullptr, L"/opt/Tarvex/Lumenix", 5, 12, nullptr},
      {VK_INSERT, 0, C, nullptr, L"/opt/Tarvex/Lumenix", 5, 12, L"Tarvex/"},  // Ctrl+Insert copies
      {VK_RIGHT, 0, 0, nullptr, L"/opt/Tarvex/Lumenix", 12, 12, nullptr},  // collapses to its end
      {VK_END, 0, 0, nullptr, L"/opt/Tarvex/Lumenix", 19, 19, nullptr},
      {VK_INSERT, 0, S, nullptr, L"/opt/Tarvex/LumenixTarvex/", 26, 26, L"Tarvex/"},  // Shift+Insert pastes
      {VK_LEFT, 0, S | C, nullptr, L"/opt/Tarvex/LumenixTarvex/", 12, 26, nullptr},
      {VK_DELETE, 0, S, nullptr, L"/opt/Tarvex/", 12, 12, L"LumenixTarvex/"},  // Shift+Delete cuts
      {0, 0x01, C, nullptr, L"/opt/Tarvex/", 0, 12, nullptr},  // Ctrl+A
      {0, 0x03, C, nullptr, L"/opt/Tarvex/", 0, 12, L"/opt/Tarvex/"},  // Ctrl+C
      {0, L'x', 0, nullptr, L"x", 1, 1, nullptr},  // typing replaces the selection
      {VK_BACK, L'\b', 0, nullptr, L"", 0, 0, nullptr},
      {0, 0x16, C, nullptr, L"/opt/Tarvex/", 12, 12, nullptr},  // Ctrl+V
      {VK_LEFT, 0, C, nullptr, L"/opt/Tarvex/", 5, 5, nullptr},  // by word
      {VK_LEFT, 0, C, nullptr, L"/opt/Tarvex/", 1, 1, nullptr},
      {VK_LEFT, 0, C, nullptr, L"/opt/Tarvex/", 0, 0, nullptr},
      {VK_RIGHT, 0, C, nullptr, L"/opt/Tarvex/", 1, 1, nullptr},
      {VK_END, 0, S, nullptr, L"/opt/Tarvex/", 1, 12, nullptr},
      {VK_BACK, L'\b', 0, nullptr, L"/", 1, 1, nullptr},  // Backspace removes the selection
      {0, 0x16, C, L"srv\nsecond line", L"/srv", 4, 4, nullptr},
      {VK_LEFT, 0, S, nullptr, L"/srv", 3, 4, nullptr},
      {VK_DELETE, 0, 0, nullptr, L"/sr", 3, 3, nullptr},  // Delete removes the selection
      {VK_RIGHT, 0, S, nullptr, L"/sr", 3, 3, nullptr},  // the end stops it
      {VK_HOME, 0, S, nullptr, L"/sr", 0, 3, nullptr},
      {0, 0x18, C, nullptr, L"", 0, 0, L"/sr"},  // Ctrl+X
      {0, 0x03, C, nullptr, L"", 0, 0, L"/sr"},  // nothing selected: the clipboard stays
      {0, 0x18, C, nullptr, L"", 0, 0, L"/sr"},
      {0, 0x16, C, nullptr, L"/sr", 3, 3, L"/sr"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, step.text) + " after key " + std::to_string(step.key) + " char " +
                 std::to_string(step.character) + " modifiers " + std::to_string(step.modifiers));
    if (step.clipboardBefore) SetMemoryClipboardText(step.clipboardBefore);
    InjectKey(parent_, step.key, step.character, step.modifiers);
    Pump();
    EXPECT_EQ(WideToMultiByte(CP_UTF8, GetWindowTextString(edit_)), WideToMultiByte(CP_UTF8, step.text));
    EXPECT_EQ(Selection(), std::make_pair(step.start, step.end));
    if (step.clipboard) {
      EXPECT_EQ(WideToMultiByte(CP_UTF8, GetClipboardText()), WideToMultiByte(CP_UTF8, step.clipboard));
    }
  }
}

// The text limit holds when a selection is replaced: a paste fills what the selection frees
// and no more; a typed character over a selection at the limit replaces it. EM_SETSEL selects.
TEST_F(EditControlTest, ReplacingASelectionKeepsTheTextLimit) {
  SetWindowTextW(edit_, L"/opt/Lumenix");
  SendMessageW(edit_, EM_LIMITTEXT, 12, 0);
  Focus();
  InjectKey(parent_, 0, L'x');
  Pump();
  EXPECT_EQ(GetWindowTextString(edit_), L"/opt/Lumenix");
  InjectKey(parent_, VK_LEFT, 0, MOD_SHIFT | MOD_CONTROL);
  SetMemoryClipboardText(L"Tarvex/Lumenix");
  InjectKey(parent_, 0, 0x16, MOD_CONTROL);
  Pump();
  EXPECT_EQ(GetWindowTextString(edit_), L"/opt/Tarvex/");
  EXPECT_EQ(Selection(), std::make_pair(12, 12));
  InjectKey(parent_, VK_LEFT, 0, MOD_SHIFT);
  InjectKey(parent_, 0, L'Z');
  Pump();
  EXPECT_EQ(GetWindowTextString(edit_), L"/opt/TarvexZ");
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  EXPECT_EQ(Selection(), std::make_pair(0, 12));
  SendMessageW(edit_, EM_SETSEL, 5, 1);
  EXPECT_EQ(Selection(), std::make_pair(1, 5));
  SendMessageW(edit_, WM_CUT, 0, 0);
  EXPECT_EQ(GetWindowTextString(edit_), L"/TarvexZ");
  EXPECT_EQ(GetClipboardText(), L"opt/");
}

// A press sets the caret and the anchor, a drag extends the selection, beyond the field and the
// window too while the button is held (the field holds the pointer), and the release anywhere
// ends it; Shift+click extends; a double-click selects the word under the pointer.
TEST_F(EditControlTest, ThePointerSelectsByDragShiftClickAndDoubleClick) {
  const std::wstring text = L"/opt/Tarvex/Lumenix";
  SetWindowTextW(edit_, text.c_str());
  Pump();
  Mouse(WM_LBUTTONDOWN, XOf(text, 5) + 1, MK_LBUTTON);
  EXPECT_EQ(GetFocus(), edit_);
  EXPECT_EQ(GetCapture(), edit_);
  EXPECT_EQ(Selection(), std::make_pair(5, 5));
  Mouse(WM_MOUSEMOVE, XOf(text, 12) - 1, MK_LBUTTON);
  EXPECT_EQ(Selection(), std::make_pair(5, 12));
  Mouse(WM_MOUSEMOVE, 590, MK_LBUTTON);  // right of the field
  EXPECT_EQ(Selection(), std::make_pair(5, 19));
  Mouse(WM_MOUSEMOVE, -30, MK_LBUTTON);  // left of the window
  EXPECT_EQ(Selection(), std::make_pair(0, 5));
  Mouse(WM_LBUTTONUP, -30, 0);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_MOUSEMOVE, XOf(text, 12), 0);  // after the release the pointer selects nothing
  EXPECT_EQ(Selection(), std::make_pair(0, 5));

  Mouse(WM_LBUTTONDOWN, XOf(text, 12), MK_LBUTTON | MK_SHIFT);
  Mouse(WM_LBUTTONUP, XOf(text, 12), MK_SHIFT);
  EXPECT_EQ(Selection(), std::make_pair(5, 12));

  // A double-click as the window system reports it: press, release, press, double-click, release.
  const int inTarvex = XOf(text, 7) + 2;
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    Mouse(message, inTarvex, message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
  }
  EXPECT_EQ(Selection(), std::make_pair(5, 11));
  const int onSlash = XOf(text, 11) + 1;
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONUP}) {
    Mouse(message, onSlash, message == WM_LBUTTONUP ? 0 : MK_LBUTTON);
  }
  EXPECT_EQ(Selection(), std::make_pair(11, 12));
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_LBUTTONDOWN, XOf(text, 4), MK_LBUTTON);
  Mouse(WM_LBUTTONUP, XOf(text, 4), 0);
  EXPECT_EQ(Selection(), std::make_pair(4, 4));
}

// What the field shows inside its text area (field client coordinates of the area's rows
// from its top, a line high): the selection's rectangle in one background colour that is
// neither white nor the text's black, with light text on it; no such colour elsewhere.
struct Shown {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  int x0 = 0, y0 = 0;  // the field's client origin in the window's pixels
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y0 + y) * width + x0 + x] & 0xFFFFFF; }
};

Shown ShownField(HWND edit) {
  Shown shown;
  HWND top = GetParent(edit);
  shown.pixels = GetWindowPixels(top, &shown.width, &shown.height);
  RECT field, window;
  GetWindowRect(edit, &field);
  GetWindowRect(top, &window);
  shown.x0 = field.left - window.left;
  shown.y0 = field.top - window.top;
  return shown;
}

int Luma(uint32_t p) { return (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10; }

// Checks that the columns [left, right) of the field's text line show a highlighted selection
// and no other column of the field (border and margins included) has its colour.
::testing::AssertionResult ShowsSelection(HWND edit, int left, int right, int top, int lineHeight) {
  const Shown shown = ShownField(edit);
  RECT client;
  GetClientRect(edit, &client);
  std::map<uint32_t, int> counts;
  int light = 0, dark = 0;
  for (int x = left; x < right; ++x) {
    int darkInColumn = 0;
    for (int y = top; y < top + lineHeight; ++y) {
      const uint32_t p = shown.At(x, y);
      ++counts[p];
      if (Luma(p) > 230) ++light;
      if (Luma(p) < 40) ++darkInColumn;
    }
    // A column dark all the way down is the caret, at one end of the selection.
    if (darkInColumn < lineHeight) dark += darkInColumn;
  }
  uint32_t back = 0;
  int most = 0;
  for (const auto& [colour, count] : counts) {
    if (count > most) back = colour, most = count;
  }
  const int area = (right - left) * lineHeight;
  if (area <= 0) return ::testing::AssertionFailure() << "an empty selection rectangle";
  if (most * 2 < area || back == 0xFFFFFF || Luma(back) > 160) {
    return ::testing::AssertionFailure() << "no highlight background: " << std::hex << back << std::dec << " on " << most
                                         << " of " << area << " pixels";
  }
  if (light == 0 || dark > 0) return ::testing::AssertionFailure() << light << " light and " << dark << " dark text pixels";
  for (int y = 0; y < client.bottom; ++y) {
    for (int x = 0; x < client.right; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < top + lineHeight;
      if (!inside && shown.At(x, y) == back) return ::testing::AssertionFailure() << "highlight outside at " << x << "," << y;
    }
  }
  return ::testing::AssertionSuccess();
}

// A selection shows as a highlighted band with light text behind exactly the selected
// characters; the rest of the text stays as it was. A long text scrolled to a selection that
// runs out of view keeps the band inside the field's text area (never over the border or the
// margin). Without the focus the field shows no selection.
TEST_F(EditControlTest, ASelectionShowsHighlightedInsideTheTextArea) {
  const std::wstring text = L"/opt/Tarvex/Lumenix";
  SetWindowTextW(edit_, text.c_str());
  Focus();
  InjectKey(parent_, VK_LEFT, 0, MOD_SHIFT | MOD_CONTROL);
  InjectKey(parent_, VK_LEFT, 0, MOD_SHIFT | MOD_CONTROL);
  Pump();
  ASSERT_EQ(Selection(), std::make_pair(5, 19));
  const SIZE line = LineSize();
  // The formatting rectangle starts 4 right and 1 down in the field.
  EXPECT_TRUE(ShowsSelection(edit_, XOf(text, 5) - 44, XOf(text, 19) - 44, 1, line.cy));
  // The unselected part is still black text on white.
  const Shown shown = ShownField(edit_);
  int black = 0;
  for (int y = 1; y < 1 + line.cy; ++y) {
    for (int x = 4; x < XOf(text, 5) - 44; ++x) black += Luma(shown.At(x, y)) < 40 ? 1 : 0;
  }
  EXPECT_GT(black, 0);

  SetFocus(parent_);
  Pump();
  EXPECT_TRUE(FieldShowsText(edit_, text, false));
  SetFocus(edit_);
  Pump();
  EXPECT_TRUE(ShowsSelection(edit_, XOf(text, 5) - 44, XOf(text, 19) - 44, 1, line.cy));

  // Selected from the end back to the start of a text wider than the field: the caret at the
  // start scrolls the text there, and the band fills the text area to its right end.
  const std::wstring longPath = L"/home/someone/" + std::wstring(60, L'w') + L"/Tarvex/Lumenix";
  SetWindowTextW(edit_, longPath.c_str());
  InjectKey(parent_, VK_END, 0);
  InjectKey(parent_, VK_HOME, 0, MOD_SHIFT);
  Pump();
  RECT client;
  GetClientRect(edit_, &client);
  EXPECT_TRUE(ShowsSelection(edit_, 4, client.right - 1, 1, line.cy));
  // Back to the end by Shift+End: the selection is gone and the text shows scrolled to its end.
  InjectKey(parent_, VK_END, 0, MOD_SHIFT);
  Pump();
  EXPECT_TRUE(FieldShowsText(edit_, longPath, true));
}

// A letter with its combining accent is one caret stop: the arrows step over both, Shift+Left
// selects both, Delete removes both, and a click never puts the caret between them.
TEST_F(EditControlTest, ALetterWithItsMarksIsOneCaretStop) {
  const std::wstring text = L"ae\u0301b";  // a, e + combining acute, b
  SetWindowTextW(edit_, text.c_str());
  Focus();
  constexpr UINT S = MOD_SHIFT;
  struct Step {
    WPARAM key;
    UINT modifiers;
    int start, end;
    const wchar_t* text;
  } steps[] = {
      {VK_LEFT, S, 3, 4, L"ae\u0301b"},
      {VK_LEFT, S, 1, 4, L"ae\u0301b"},  // over the accent and its letter at once
      {VK_RIGHT, S, 3, 4, L"ae\u0301b"},
      {VK_LEFT, 0, 3, 3, L"ae\u0301b"},
      {VK_LEFT, 0, 1, 1, L"ae\u0301b"},
      {VK_RIGHT, 0, 3, 3, L"ae\u0301b"},
      {VK_LEFT, 0, 1, 1, L"ae\u0301b"},
      {VK_DELETE, 0, 1, 1, L"ab"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("key " + std::to_string(step.key) + " modifiers " + std::to_string(step.modifiers));
    InjectKey(parent_, step.key, 0, step.modifiers);
    Pump();
    EXPECT_EQ(Selection(), std::make_pair(step.start, step.end));
    EXPECT_EQ(GetWindowTextString(edit_), step.text);
  }
  SetWindowTextW(edit_, text.c_str());
  Pump();
  // The accent adds no width: a click where it is drawn lands after it.
  ASSERT_EQ(XOf(text, 2), XOf(text, 3));
  Mouse(WM_LBUTTONDOWN, XOf(text, 3), MK_LBUTTON);
  Mouse(WM_LBUTTONUP, XOf(text, 3), 0);
  EXPECT_EQ(Selection(), std::make_pair(3, 3));
}

// The column where the field draws its caret (field client x): the one column dark all the
// way down the line; -1 when there is none or more than one.
int CaretColumn(HWND edit, int lineHeight) {
  const Shown shown = ShownField(edit);
  RECT client;
  GetClientRect(edit, &client);
  int found = -1;
  for (int x = 1; x < client.right - 1; ++x) {
    bool dark = true;
    for (int y = 1; y < 1 + lineHeight && dark; ++y) dark = shown.At(x, y) == 0;
    if (dark && found >= 0) return -1;
    if (dark) found = x;
  }
  return found;
}

// The arrows move the caret on the screen, as GTK does: Left goes left and Right goes right
// through right-to-left words and digits inside them, stopping at the line's ends, in a
// left-to-right line and in a path whose first strong letter is Hebrew (a right-to-left line,
// where Home is its right end). Each step is checked on the screen too: the caret's column
// goes the arrow's way.
TEST_F(EditControlTest, TheArrowsMoveOnTheScreenInRightToLeftText) {
  struct Case {
    const wchar_t* text;
    std::vector<int> leftToRight;  // the caret's positions from the line's left end to its right
  } cases[] = {
      {L"/opt/\u05D0\u05D1", {0, 1, 2, 3, 4, 5, 6, 7}},
      {L"ab \u05D0\u05D1 123 \u05D2\u05D3 cd", {0, 1, 2, 3, 11, 10, 6, 7, 8, 9, 5, 4, 12, 13, 14, 15}},
      {L"/\u05D0\u05D1/Lumenix", {11, 5, 6, 7, 8, 9, 10, 4, 3, 2, 1, 0}},
      {L"\u05D0\u05D1 123/cd", {9, 8, 7, 6, 4, 5, 3, 2, 1, 0}},
  };
  const int lineHeight = LineSize().cy;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, c.text));
    SetWindowTextW(edit_, c.text);
    Focus();
    InjectKey(parent_, VK_HOME, 0);
    Pump();
    // From Home leftwards to the left end, where Left stops; then rightwards to the right end.
    const auto home = std::find(c.leftToRight.begin(), c.leftToRight.end(), 0);
    for (auto it = home; it != c.leftToRight.begin(); --it) {
      InjectKey(parent_, VK_LEFT, 0);
      Pump();
      EXPECT_EQ(Selection(), std::make_pair(*(it - 1), *(it - 1)));
    }
    InjectKey(parent_, VK_LEFT, 0);
    Pump();
    EXPECT_EQ(Selection(), std::make_pair(c.leftToRight.front(), c.leftToRight.front()));
    int column = CaretColumn(edit_, lineHeight);
    EXPECT_GE(column, 0);
    for (size_t k = 1; k < c.leftToRight.size(); ++k) {
      InjectKey(parent_, VK_RIGHT, 0);
      Pump();
      EXPECT_EQ(Selection(), std::make_pair(c.leftToRight[k], c.leftToRight[k]));
      const int next = CaretColumn(edit_, lineHeight);
      EXPECT_GT(next, column) << "the caret at " << c.leftToRight[k] << " is not right of the one before";
      column = next;
    }
    InjectKey(parent_, VK_RIGHT, 0);
    Pump();
    EXPECT_EQ(Selection(), std::make_pair(c.leftToRight.back(), c.leftToRight.back()));
  }
}

// Shift with the arrows extends the selection on the screen too, the anchor staying; an arrow
// without Shift puts the caret at the selection's end on its side; Ctrl goes by words, forwards
// with Left in a right-to-left line.
TEST_F(EditControlTest, ShiftAndCtrlArrowsInRightToLeftText) {
  constexpr UINT S = MOD_SHIFT, C = MOD_CONTROL;
  struct Step {
    WPARAM key;
    UINT modifiers;
    int caret, anchor;
  };
  struct Case {
    const wchar_t* text;
    WPARAM start;  // Home or End
    std::vector<Step> steps;
  } cases[] = {
      {L"ab \u05D0\u05D1 123 \u05D2\u05D3 cd",
       VK_HOME,
       {{VK_RIGHT, 0, 1, 1},
        {VK_RIGHT, 0, 2, 2},
        {VK_RIGHT, S, 3, 2},
        {VK_RIGHT, S, 11, 2},
        {VK_RIGHT, S, 10, 2},
        {VK_LEFT, S, 11, 2},
        {VK_RIGHT, 0, 11, 11},  // the selection's right end
        {VK_LEFT, S, 3, 11},
        {VK_LEFT, S, 2, 11},
        {VK_LEFT, 0, 2, 2}}},  // its left end
      // A right-to-left path: Home is the right end, where Right stops and Left goes on.
      {L"/\u05D0\u05D1/cd",
       VK_HOME,
       {{VK_RIGHT, 0, 0, 0},
        {VK_LEFT, S, 1, 0},
        {VK_LEFT, S, 2, 0},
        {VK_RIGHT, 0, 0, 0},
        {VK_LEFT, C, 1, 1},  // forwards, to the next word
        {VK_LEFT, C | S, 4, 1},
        {VK_RIGHT, C, 1, 1}}},  // backwards
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToMultiByte(CP_UTF8, c.text));
    SetWindowTextW(edit_, c.text);
    Focus();
    InjectKey(parent_, c.start, 0);
    Pump();
    for (const Step& step : c.steps) {
      InjectKey(parent_, step.key, 0, step.modifiers);
      Pump();
      const LRESULT sel = SendMessageW(edit_, EM_GETSEL, 0, 0);
      EXPECT_EQ(std::make_pair(static_cast<int>(LOWORD(sel)), static_cast<int>(HIWORD(sel))),
                std::make_pair(std::min(step.caret, step.anchor), std::max(step.caret, step.anchor)))
          << "key " << step.key << " modifiers " << step.modifiers << ", caret expected at " << step.caret;
    }
  }
}

// A short text put over a long, scrolled one shows from its start at once, and stays shown
// at its end: pasted over the whole text, typed over it, or set after the end was shown.
TEST_F(EditControlTest, AShortTextReplacingALongOneShowsFromItsStart) {
  const std::wstring longPath = L"/home/someone/" + std::wstring(60, L'w') + L"/Tarvex/Lumenix";
  struct Case {
    const char* name;
    wchar_t typed;  // after Ctrl+A
    const wchar_t* clipboard;
    const wchar_t* shown;
  } cases[] = {
      {"paste over all", 0x16, L"/srv", L"/srv"},
      {"type over all", L'x', nullptr, L"x"},
  };
  const SIZE line = LineSize();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetWindowTextW(edit_, longPath.c_str());
    Focus();  // the caret at the end: the text scrolled far left
    if (c.clipboard) SetMemoryClipboardText(c.clipboard);
    InjectKey(parent_, 0, 0x01, MOD_CONTROL);
    InjectKey(parent_, 0, c.typed, c.typed < 0x20 ? MOD_CONTROL : 0);
    Pump();
    ASSERT_EQ(GetWindowTextString(edit_), c.shown);
    for (WPARAM key : {WPARAM{0}, WPARAM{VK_END}, WPARAM{VK_HOME}}) {
      if (key) InjectKey(parent_, key, 0);
      Pump();
      // The first letter's columns hold its ink where the text area starts (the caret is a
      // column dark all the way down).
      const Shown shown = ShownField(edit_);
      int ink = 0;
      for (int x = 4; x < XOf(std::wstring(c.shown), 1) - 44; ++x) {
        int dark = 0;
        for (int y = 1; y < 1 + line.cy; ++y) dark += Luma(shown.At(x, y)) < 128 ? 1 : 0;
        if (dark < line.cy) ink += dark;
      }
      EXPECT_GT(ink, 0) << "the first letter is not shown after key " << key;
      EXPECT_TRUE(FieldShowsText(edit_, c.shown, true));
    }
  }
}

}  // namespace
