/*
 * Checks that CreateUiFont turns a point size and the screen DPI into a negative LOGFONT height,
 * sets weight 700 when bold is asked for, and keeps the face name, cutting it to 31 characters. It
 * runs on the in-memory window backend and resets the DPI to 0 afterward.
 */
#include "foundation/ui_font.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(UiFontTest, HeightScalesWithTheScreenAndFaceIsKept) {
  ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
  struct Case {
    int size, dpi, height;
  } cases[] = {{9, 144, -14}, {14, 96, -14}, {16, 120, -20}};
  for (const auto& c : cases) {
    SetScreenDpi(c.dpi);
    HFONT font = CreateUiFont(c.size, c.size == 16, nullptr, GetDefaultFontFace());
    LOGFONTW lf;
    ASSERT_EQ(GetObjectW(font, sizeof(lf), &lf), static_cast<int>(sizeof(lf)));
    EXPECT_EQ(lf.lfHeight, c.height);
    EXPECT_EQ(lf.lfWeight, c.size == 16 ? 700 : 0);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"ArialMT");
    DeleteObject(font);
  }
  SetScreenDpi(0);
  // A face longer than 31 characters is cut.
  HFONT font = CreateUiFont(12, false, nullptr, std::wstring(40, L'x'));
  LOGFONTW lf;
  GetObjectW(font, sizeof(lf), &lf);
  EXPECT_EQ(std::wstring(lf.lfFaceName).size(), 31u);
  DeleteObject(font);
}
