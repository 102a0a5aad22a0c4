// Keys under the real keyboard layouts of the languages we ship, on an X server of the test's
// own: the layout is switched with setxkbmap and the keys are pressed by keycode through XTEST,
// as a keyboard sends them. The letters of each layout, a dead key and Compose reach the edit
// field as text; Ctrl shortcuts work by the key's place when the layout has no Latin letters.
// Skips without Xvfb or setxkbmap.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/all_of.h"
#include "tests/support/message_pump.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

LRESULT PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The keysyms that type a text's characters, as a layout names them.
std::vector<unsigned long> KeysymsOf(const std::wstring& text) {
  std::vector<unsigned long> keysyms;
  for (wchar_t c : text) keysyms.push_back(xkb_utf32_to_keysym(static_cast<uint32_t>(c)));
  return keysyms;
}

// Runs setxkbmap with these arguments on the test's display; whether it succeeded.
bool SetKeyboardMap(const std::string& arguments) { return std::system(("setxkbmap " + arguments).c_str()) == 0; }

// The layout the server has now, as setxkbmap reports it ("us" when it cannot say).
std::string CurrentLayout() {
  std::string layout = "us";
  if (FILE* query = popen("setxkbmap -query", "r")) {
    char line[256];
    while (fgets(line, sizeof(line), query)) {
      std::string text = line;
      if (text.rfind("layout:", 0) != 0) continue;
      text = text.substr(7);
      text.erase(0, text.find_first_not_of(" \t"));
      text.erase(text.find_last_not_of(" \t\n") + 1);
      if (!text.empty()) layout = text;
    }
    pclose(query);
  }
  return layout;
}

class KeyboardLayoutsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    if (std::system("command -v setxkbmap >/dev/null") != 0) return SkipForWantOf("no setxkbmap");
    // A client of the server's own stays connected throughout: the server goes back to its
    // first keymap whenever its last client leaves, setxkbmap included.
    ASSERT_TRUE(user_.Ok());
    input_ = std::make_unique<XTestInput>();
    ASSERT_TRUE(input_->Ok());
    foundLayout_ = CurrentLayout();
  }
  void TearDown() override {
    CloseField();
    if (server_.Ok() && !foundLayout_.empty()) SetKeyboardMap("-option '' -layout " + foundLayout_);
    input_.reset();
  }

  // Opens the window layer on the server and shows an edit field with the focus; closing
  // lets go of the server again (before the server goes).
  void OpenField() {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::X11));
    RegisterWindowClass(L"X11LayoutsTest", PlainProc);
    // A title for each window: the one a test closed before may still be on the server.
    const std::string title = "Lumenix layouts test " + std::to_string(++opened_);
    hwnd_ = CreateWindowExW(0, L"X11LayoutsTest", MultiByteToWide(CP_UTF8, title).c_str(), WS_POPUP | WS_VISIBLE, 60, 60,
                            400, 60, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    edit_ = CreateWindowExW(0, L"edit", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 16, 360, 26, hwnd_, nullptr,
                            nullptr, nullptr);
    LOGFONTW logFont;
    logFont.lfHeight = -14;
    font_ = CreateFontIndirectW(&logFont);
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 1);
    const testsupport::AllOf shown{{"the window is on the server", [&] { return user_.FindWindow(title) != 0; }},
                                   {"the server shows the field", [&] { return IsShown(); }}};
    ASSERT_TRUE(Pump(shown)) << shown.Missing();
    POINT p{10, 13};
    ClientToScreen(edit_, &p);
    input_->Click(p.x, p.y);
    ASSERT_TRUE(Pump([&] { return GetFocus() == edit_; }));
  }
  void CloseField() {
    if (hwnd_) DestroyWindow(hwnd_);
    if (font_) DeleteObject(font_);
    hwnd_ = edit_ = nullptr;
    font_ = nullptr;
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
  }
  bool IsShown() {
    uint32_t pixel = 0;
    return ReadShownPixel(hwnd_, 20, 16, &pixel) && pixel != 0;
  }
  static bool Pump(const std::function<bool()>& done) { return testsupport::PumpUntil(done); }
  std::wstring Text() { return GetWindowTextString(edit_); }
  std::string Shown() { return "\"" + WideToMultiByte(CP_UTF8, Text()) + "\""; }
  bool ClipboardHolds(const std::string& text) {
    std::string bytes, type;
    return user_.ReadClipboard("UTF8_STRING", &bytes, &type) && bytes == text;
  }

  PrivateXServer server_;
  testsupport::X11Client user_;
  std::unique_ptr<XTestInput> input_;
  std::string foundLayout_;
  int opened_ = 0;  // windows opened
  HWND hwnd_ = nullptr;
  HWND edit_ = nullptr;
  HFONT font_ = nullptr;
};

struct LayoutCase {
  const char* setxkbmap;  // the arguments that switch to the layout
  std::vector<unsigned long> keys;  // the keysyms whose keys are pressed, in the layout
  std::wstring typed;
};

// Each layout's own letters, its level-three letters (AltGr), a dead key and Compose
// sequences all come through as text.
TEST_F(KeyboardLayoutsX11Test, EveryLayoutTypesItsLetters) {
  OpenField();
  const LayoutCase cases[] = {
      {"-layout ru", KeysymsOf(L"Программы"), L"Программы"},
      {"-layout cz", KeysymsOf(L"ěščř"), L"ěščř"},
      {"-layout pl", KeysymsOf(L"ł ą"), L"ł ą"},
      {"-layout hu", KeysymsOf(L"ő"), L"ő"},
      {"-layout de", {XK_dead_acute, XK_e}, L"é"},
      // The second sequence gives two characters at once: j and a combining acute.
      {"-layout us -option compose:ralt", {XK_Multi_key, XK_apostrophe, XK_e, XK_Multi_key, XK_apostrophe, XK_j},
       L"éj\u0301"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.setxkbmap);
    ASSERT_TRUE(SetKeyboardMap("-option '' " + std::string(c.setxkbmap)));
    SetWindowTextW(edit_, L"");
    ASSERT_TRUE(input_->PressKeysOf(c.keys));
    EXPECT_TRUE(Pump([&] { return Text() == c.typed; })) << Shown();
  }
}

// With a layout that has no Latin letters at all, Ctrl with the key where a US keyboard has
// A, C, X or V still selects, copies, cuts and pastes.
TEST_F(KeyboardLayoutsX11Test, ShortcutsGoByTheKeysPlace) {
  OpenField();
  ASSERT_TRUE(SetKeyboardMap("-option '' -layout ru"));
  SetWindowTextW(edit_, L"/opt/Программы");
  // ф lies where A does, с where C does, ч where X does, м where V does.
  ASSERT_TRUE(input_->PressKeysOf({XK_Cyrillic_ef, XK_Cyrillic_es}, true));
  EXPECT_TRUE(Pump([&] { return ClipboardHolds("/opt/Программы"); }));
  EXPECT_EQ(Text(), L"/opt/Программы");
  // A text of its own to cut: the clipboard holding it shows that the X server has the cut's
  // selection before another client takes the selection over (else both could take it within
  // one millisecond of server time, and the later request would win).
  SetWindowTextW(edit_, L"/opt/Другие");
  ASSERT_TRUE(input_->PressKeysOf({XK_Cyrillic_ef, XK_Cyrillic_che}, true));
  EXPECT_TRUE(Pump([&] { return Text().empty(); })) << Shown();
  EXPECT_TRUE(Pump([&] { return ClipboardHolds("/opt/Другие"); }));
  {
    testsupport::X11ClipboardOwner other("/другой");
    ASSERT_TRUE(other.Owns());
    ASSERT_TRUE(input_->PressKeysOf({XK_Cyrillic_em}, true));
    EXPECT_TRUE(Pump([&] { return Text() == L"/другой"; })) << Shown();
  }
}

// The keypad: with NumLock off its keys are the main block's keys that move the caret and
// edit (Ctrl with its Insert copies) and its middle key does nothing; with NumLock on the
// same keys type digits and the decimal point.
TEST_F(KeyboardLayoutsX11Test, TheKeypadMovesWithNumLockOffAndTypesDigitsWithItOn) {
  OpenField();
  ASSERT_TRUE(SetKeyboardMap("-option '' -layout us"));
  const auto caret = [&] {
    const LRESULT sel = SendMessageW(edit_, EM_GETSEL, 0, 0);
    return LOWORD(sel) == HIWORD(sel) ? static_cast<int>(LOWORD(sel)) : -1;
  };
  SetWindowTextW(edit_, L"/opt/Tarvex");
  SendMessageW(edit_, EM_SETSEL, 0, 0);
  ASSERT_TRUE(input_->SetNumLock(false));
  const struct {
    const char* name;
    unsigned long key;
    std::wstring text;
    int caret;
  } steps[] = {
      {"End", XK_KP_End, L"/opt/Tarvex", 11},      {"Left", XK_KP_Left, L"/opt/Tarvex", 10},
      {"Home", XK_KP_Home, L"/opt/Tarvex", 0},     {"Right", XK_KP_Right, L"/opt/Tarvex", 1},
      {"Delete", XK_KP_Delete, L"/pt/Tarvex", 1},  {"Begin", XK_KP_Begin, L"/pt/Tarvex", 1},
  };
  for (const auto& step : steps) {
    ASSERT_TRUE(input_->PressKeysOf({step.key}));
    EXPECT_TRUE(Pump([&] { return Text() == step.text && caret() == step.caret; }))
        << "KP_" << step.name << ": " << Shown() << " caret " << caret();
  }
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  ASSERT_TRUE(input_->PressKeysOf({XK_KP_Insert}, true));
  EXPECT_TRUE(Pump([&] { return ClipboardHolds("/pt/Tarvex"); }));

  ASSERT_TRUE(input_->SetNumLock(true));
  SetWindowTextW(edit_, L"");
  ASSERT_TRUE(input_->PressKeysOf({XK_KP_End, XK_KP_Down, XK_KP_Next, XK_KP_Left, XK_KP_Begin, XK_KP_Right, XK_KP_Home,
                                   XK_KP_Up, XK_KP_Prior, XK_KP_Insert, XK_KP_Delete}));
  EXPECT_TRUE(Pump([&] { return Text() == L"1234567890."; })) << Shown();
}

// An environment that names what is missing: a locale this machine lacks (the keys still go
// through a Unicode one), an input method server that is not running (Xlib's own takes its
// place). Either way a dead key composes, letters beyond Latin-1 too.
TEST_F(KeyboardLayoutsX11Test, WhatTheEnvironmentNamesButLacksGivesWayToWhatIsThere) {
  const struct {
    const char* variable;
    const char* value;
  } cases[] = {{"LC_ALL", "xx_XX.UTF-8"}, {"XMODIFIERS", "@im=absent"}};
  const std::string savedLocale = std::setlocale(LC_CTYPE, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    const char* before = std::getenv(c.variable);
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    // As at the program's start, before anything chose a locale.
    std::setlocale(LC_CTYPE, "C");
    setenv(c.variable, c.value, 1);
    OpenField();
    if (saved) {
      setenv(c.variable, saved->c_str(), 1);
    } else {
      unsetenv(c.variable);
    }
    ASSERT_TRUE(SetKeyboardMap("-option '' -layout de"));
    ASSERT_TRUE(input_->PressKeysOf({XK_dead_acute, XK_c, XK_dead_acute, XK_e}));
    EXPECT_TRUE(Pump([&] { return Text() == L"\u0107\u00e9"; })) << Shown();
    CloseField();
  }
  std::setlocale(LC_CTYPE, savedLocale.c_str());
}

}  // namespace
