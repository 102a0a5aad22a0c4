// The "edit" class on the in-memory backend, driven by routed pointer and key input: what
// it shows (border, text, caret; a long text scrolled inside the border) after every edit,
// and a paste of the clipboard's text.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/codepage.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "tests/support/edit_field_pixels.h"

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

  // Serves the thread's messages until none is left.
  static void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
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
  SetMemoryClipboardText(L"/more");
  EXPECT_TRUE(Press(0, 0x16, longPath + L"/more"));
  EXPECT_TRUE(Press(VK_HOME, 0, longPath + L"/more"));
}

}  // namespace
