// The edit field's selection through real input on an X server of the test's own (XTEST):
// Shift+End selects and typing replaces it; a drag selects, shown highlighted, and goes on
// outside the window; a double-click selects a word; Ctrl+A and Ctrl+C put the text on the
// CLIPBOARD selection, which another client reads; Ctrl+X cuts; Shift+Insert pastes; another
// client taking the selection ends the layer's ownership. Skips without Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <X11/keysym.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/line_layout.h"
#include "platform/gui/window.h"
#include "tests/support/all_of.h"
#include "tests/support/edit_field_pixels.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"
#include "tests/support/message_pump.h"

using namespace platform;

namespace {

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class EditSelectionX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    input_ = std::make_unique<XTestInput>();
    ASSERT_TRUE(input_->Ok());
    ASSERT_TRUE(user_.Ok());
    RegisterWindowClass(L"X11SelectionTest", PlainProc);
    const std::string title = "Lumenix selection test " + std::to_string(getpid());
    hwnd_ = CreateWindowExW(0, L"X11SelectionTest", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE,
                            60, 60, 600, 80, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    edit_ = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE, 44, 20, 505, 26,
                            hwnd_, nullptr, nullptr, nullptr);
    LOGFONTW logFont;
    logFont.lfHeight = -14;
    font_ = CreateFontIndirectW(&logFont);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
    RECT format{4, 1, 509, 27};
    SendMessageW(edit_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&format));
    SetWindowTextW(edit_, kText);
    const testsupport::AllOf shown{{"the window is on the server", [&] { return user_.FindWindow(title) != 0; }},
                                   {"the server shows the field's border", [&] { return IsShown(); }}};
    ASSERT_TRUE(Pump(shown)) << shown.Missing();
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    if (font_) DeleteObject(font_);
    input_.reset();
    // The window layer lets go of the server before the server goes.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }

  static bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done); }
  bool IsShown() {
    uint32_t pixel = 0;
    return ReadShownPixel(hwnd_, 44, 20, &pixel) && pixel == 0x7A7A7A;
  }
  std::pair<int, int> Selection() {
    const LRESULT sel = SendMessageW(edit_, EM_GETSEL, 0, 0);
    return {LOWORD(sel), HIWORD(sel)};
  }
  bool Holds(const std::wstring& text, int start, int end) {
    return GetWindowTextString(edit_) == text && Selection() == std::make_pair(start, end);
  }
  // The selection, and who holds the pointer; State() with the text before them.
  std::string Where() {
    const auto [start, end] = Selection();
    const HWND capture = GetCapture();
    return std::to_string(start) + "-" + std::to_string(end) +
           (capture == edit_ ? ", the field holds the pointer" : capture ? ", another window holds the pointer" : "");
  }
  std::string State() { return "\"" + WideToMultiByte(CP_UTF8, GetWindowTextString(edit_)) + "\" " + Where(); }
  // The screen point of the boundary before character i of the field's text, unscrolled.
  POINT At(size_t i) {
    HDC dc = GetDC(edit_);
    HGDIOBJ old = SelectObject(dc, font_);
    const std::wstring text = GetWindowTextString(edit_);
    SIZE size;
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(i), &size);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    POINT p{4 + size.cx, 13};
    ClientToScreen(edit_, &p);
    return p;
  }
  // Gives the field the focus with a click at its start.
  void Focus() {
    const POINT p = At(0);
    input_->Click(p.x, p.y);
    ASSERT_TRUE(Pump([&] { return GetFocus() == edit_; }));
  }
  // Whether another client, asking the CLIPBOARD's owner for UTF8_STRING, gets text.
  bool ClipboardHolds(const std::string& text) {
    std::string bytes, type;
    return user_.ReadClipboard("UTF8_STRING", &bytes, &type) && type == "UTF8_STRING" && bytes == text;
  }
  // The pixel the X server shows at a screen column of the field's text line.
  uint32_t ShownOnTheLine(int screenX) {
    POINT p{0, 3};
    ClientToScreen(edit_, &p);
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    uint32_t pixel = 0xFFFFFFFF;
    if (!ReadShownPixel(hwnd_, screenX - origin.x, p.y - origin.y, &pixel)) return 0xFFFFFFFF;
    return pixel;
  }
  // The colour most of the text line shows between two screen columns and on how many of them.
  uint32_t CommonColour(int leftX, int rightX, int* count) {
    std::map<uint32_t, int> counts;
    for (int x = leftX; x < rightX; ++x) ++counts[ShownOnTheLine(x)];
    uint32_t colour = 0;
    *count = 0;
    for (const auto& [c, n] : counts) {
      if (n > *count) colour = c, *count = n;
    }
    return colour;
  }

  static constexpr const wchar_t* kText = L"/opt/Tarvex/Lumenix";
  PrivateXServer server_;
  std::unique_ptr<XTestInput> input_;
  testsupport::X11Client user_;
  HWND hwnd_ = nullptr;
  HWND edit_ = nullptr;
  HFONT font_ = nullptr;
};

// Keys: Shift+End selects and typing replaces; Ctrl+A and Ctrl+C hand the text to another
// client (UTF8_STRING, STRING in Latin-1, TARGETS); Ctrl+X cuts it to that client too;
// Shift+Insert pastes it back; another client taking the CLIPBOARD ends the layer's ownership.
TEST_F(EditSelectionX11Test, KeysSelectReplaceAndHandTheTextToOtherClients) {
  Focus();
  input_->Press(XTestInput::Key::Right);
  input_->Chord(XTestInput::Modifier::Shift, XTestInput::Key::End);
  EXPECT_TRUE(Pump([&] { return Holds(kText, 1, 19); })) << State();
  input_->Type("srv");
  EXPECT_TRUE(Pump([&] { return Holds(L"/srv", 4, 4); })) << State();
  EXPECT_TRUE(Pump([&] { return testsupport::FieldShowsText(edit_, L"/srv", true); }));

  SetWindowTextW(edit_, L"/opt/Lumenix \u00e9t\u00e9 \u8def\u5f84");
  input_->Chord(XTestInput::Modifier::Control, XK_a);
  input_->Chord(XTestInput::Modifier::Control, XK_c);
  const std::string utf8 = "/opt/Lumenix \xc3\xa9t\xc3\xa9 \xe8\xb7\xaf\xe5\xbe\x84";
  // The field takes the keys on this thread; the X thread answers the other client meanwhile.
  EXPECT_TRUE(Pump([&] { return ClipboardHolds(utf8); }));
  std::string bytes, type;
  EXPECT_TRUE(user_.ReadClipboard("STRING", &bytes, &type));
  EXPECT_EQ(type, "STRING");
  EXPECT_EQ(bytes, "/opt/Lumenix \xe9t\xe9 ??");
  EXPECT_TRUE(user_.ReadClipboard("TARGETS", &bytes, &type));
  EXPECT_EQ(type, "ATOM");
  EXPECT_EQ(user_.AtomNames(bytes), "TARGETS UTF8_STRING STRING");
  EXPECT_FALSE(user_.ReadClipboard("image/png", &bytes));

  // Ctrl+X: the field empties and the other client gets the cut text.
  input_->Press(XTestInput::Key::End);
  input_->Chord(XTestInput::Modifier::Shift, XTestInput::Key::Home);
  input_->Chord(XTestInput::Modifier::Control, XK_x);
  EXPECT_TRUE(Pump([&] { return GetWindowTextString(edit_).empty(); })) << State();
  EXPECT_TRUE(Pump([&] { return ClipboardHolds(utf8); }));
  // Shift+Insert pastes it back, as this process reads its own selection through the server.
  input_->Chord(XTestInput::Modifier::Shift, XTestInput::Key::Insert);
  EXPECT_TRUE(Pump([&] { return GetWindowTextString(edit_) == MultiByteToWide(CP_UTF8, utf8); })) << State();

  // Another client takes the CLIPBOARD: the next paste is its text; when it goes, nobody
  // answers any more (the layer does not take the selection back by itself).
  {
    testsupport::X11ClipboardOwner other("/other");
    ASSERT_TRUE(other.Owns());
    input_->Chord(XTestInput::Modifier::Control, XK_a);
    input_->Chord(XTestInput::Modifier::Control, XK_v);
    EXPECT_TRUE(Pump([&] { return GetWindowTextString(edit_) == L"/other"; })) << State();
  }
  std::string none;
  EXPECT_FALSE(user_.ReadClipboard("UTF8_STRING", &none)) << none;
  // Ctrl+Insert takes it again.
  input_->Chord(XTestInput::Modifier::Control, XK_a);
  input_->Chord(XTestInput::Modifier::Control, XTestInput::Key::Insert);
  EXPECT_TRUE(Pump([&] { return ClipboardHolds("/other"); }));
}

// The pointer: a drag selects and shows the band highlighted on screen; dragged out of the
// window the selection follows, and the release there ends it; a double-click selects a word;
// Shift+click extends.
TEST_F(EditSelectionX11Test, ThePointerSelectsByDragAndDoubleClick) {
  const POINT from = At(5), to = At(12);
  input_->ButtonDown(from.x + 1, from.y);
  input_->MoveTo((from.x + to.x) / 2, to.y);
  input_->MoveTo(to.x - 1, to.y);
  EXPECT_TRUE(Pump([&] { return Holds(kText, 5, 12); })) << State();
  // On screen: the selected columns mostly in one colour that is not the field's white, and
  // that colour nowhere on the line before or after them.
  uint32_t band = 0;
  EXPECT_TRUE(Pump([&] {
    int count = 0;
    band = CommonColour(from.x + 1, to.x - 1, &count);
    return band != 0xFFFFFF && band != 0xFFFFFFFF && count * 2 > to.x - from.x;
  })) << std::hex << band;
  for (int x = At(0).x - 3; x < from.x - 1; ++x) EXPECT_NE(ShownOnTheLine(x), band) << x;
  for (int x = to.x + 1; x < At(19).x + 20; ++x) EXPECT_NE(ShownOnTheLine(x), band) << x;

  // Out of the window to the left, released there: the selection runs to the start and stays.
  input_->MoveTo(20, from.y + 40);
  input_->ButtonUp(20, from.y + 40);
  EXPECT_TRUE(Pump([&] { return Holds(kText, 0, 5) && GetCapture() == nullptr; })) << State();
  input_->MoveTo(to.x, to.y);
  const POINT tarvex = At(7);
  input_->DoubleClick(tarvex.x + 2, tarvex.y);
  EXPECT_TRUE(Pump([&] { return Holds(kText, 5, 11); })) << State();
  const POINT end = At(19);
  input_->Hold(XTestInput::Modifier::Shift, true);
  input_->Click(end.x + 30, end.y);
  input_->Hold(XTestInput::Modifier::Shift, false);
  EXPECT_TRUE(Pump([&] { return Holds(kText, 5, 19); })) << State();
}

// Real keys over shaped text: Shift+Left takes a letter with its combining accent as one, and
// a path holding a Hebrew name shows exactly as the text layer draws it alone.
TEST_F(EditSelectionX11Test, ShiftLeftSelectsALetterWithItsAccentAsOne) {
  const std::wstring text = L"/opt/\u05D0\u05D1\u05D2/e\u0301";
  SetWindowTextW(edit_, text.c_str());
  Focus();
  input_->Press(XTestInput::Key::End);
  input_->Chord(XTestInput::Modifier::Shift, XTestInput::Key::Left);
  EXPECT_TRUE(Pump([&] { return Holds(text, 9, 11); })) << State();
  input_->Press(XTestInput::Key::End);
  const testsupport::AllOf atTheEnd{{"the caret is at the end", [&] { return Holds(text, 11, 11); }},
                                    {"the field draws the text with its caret",
                                     [&] { return testsupport::FieldShowsText(edit_, text, true); }}};
  EXPECT_TRUE(Pump(atTheEnd)) << atTheEnd.Missing() << ": " << State();
}

// Real arrow keys in a path whose first strong letter is Hebrew (a right-to-left line): Home
// is its right end, where Right stays; Left goes left, into the Hebrew name, and Shift+Left
// goes on selecting.
TEST_F(EditSelectionX11Test, TheArrowsMoveOnTheScreenInAHebrewPath) {
  const std::wstring text = L"/\u05D0\u05D1/cd";
  SetWindowTextW(edit_, text.c_str());
  Focus();
  input_->Press(XTestInput::Key::Home);
  input_->Press(XTestInput::Key::Right);
  EXPECT_TRUE(Pump([&] { return Holds(text, 0, 0); })) << State();
  input_->Press(XTestInput::Key::Left);
  input_->Press(XTestInput::Key::Left);
  EXPECT_TRUE(Pump([&] { return Holds(text, 2, 2); })) << State();
  input_->Chord(XTestInput::Modifier::Shift, XTestInput::Key::Left);
  EXPECT_TRUE(Pump([&] { return Holds(text, 2, 3); })) << State();
}

// A press and a drag in the longest text a paste can leave (32,767 characters) follow the
// pointer as in a short one: the selection runs from the press to where the drag ends. And
// they cost what they cost in a short one: the press reads each of the line's facts a few times
// over (the line shaped once, its caret places found in one pass, a walk of its stops), the
// twenty moves and the release together less than once; a hit test that measured the text up to
// every position (each a shaping of its own) would do hundreds of millions of steps.
TEST_F(EditSelectionX11Test, APressAndADragInTheLongestTextFollowThePointer) {
  std::wstring text = L"/home/someone/";
  while (text.size() < 32767) text += L"Tarvex Lumenix/";
  text.resize(32767);
  SetWindowTextW(edit_, text.c_str());
  SendMessageW(edit_, EM_SETSEL, 0, 0);  // shown from its start
  const POINT from = At(5), to = At(40);
  const uint64_t before = LineLayout::WorkDone();
  input_->ButtonDown(from.x, from.y);
  EXPECT_TRUE(Pump([&] { return Holds(text, 5, 5) && GetCapture() == edit_; })) << Where();
  const uint64_t pressed = LineLayout::WorkDone();
  ASSERT_LE(pressed - before, 16 * text.size()) << "the press";
  for (int step = 1; step <= 20; ++step) input_->MoveTo(from.x + (to.x - from.x) * step / 20, to.y);
  input_->ButtonUp(to.x, to.y);
  EXPECT_TRUE(Pump([&] { return Holds(text, 5, 40) && GetCapture() == nullptr; })) << Where();
  EXPECT_LE(LineLayout::WorkDone() - pressed, text.size()) << "the moves and the release";
}

}  // namespace
