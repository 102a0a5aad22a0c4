// The label's line widths: by words, by characters when the text has no blank or the
// system is Chinese or Japanese, measured once. A monospaced face makes every expected
// width a whole number of characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/system.h"
#include "setup/toolkit/static_ctrl.h"
#include "tests/setup/toolkit/ctrl_test_support.h"

using namespace platform;

namespace {

class StaticCtrlLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    font_ = ctrltest::CreateMonoFont(14);
    w_ = ctrltest::MonoWidth(font_, L"M");
    ASSERT_GT(w_, 0);
    ASSERT_EQ(ctrltest::MonoWidth(font_, L"MM MM"), 5 * w_);
  }
  void TearDown() override {
    SetSystemDefaultLangIDOverride(0);
    DeleteObject(font_);
  }
  // Draws a measuring label of the width (in characters) and answers its line widths
  // in characters.
  std::vector<int> Lines(const std::wstring& text, int widthChars, UINT format) {
    StaticCtrl label(nullptr, 0, 0, widthChars * w_, 200);
    label.SetFont(font_);
    label.SetTextFormat(format);
    label.SetMeasureLines(1);
    label.SetText(text);
    ctrltest::Canvas canvas(widthChars * w_ + 10, 210);
    EXPECT_EQ(label.Draw(canvas.dc()), 1);
    std::vector<int> chars;
    for (int32_t width : label.GetLineWidths()) {
      EXPECT_EQ(width % w_, 0) << width;
      chars.push_back(width / w_);
    }
    return chars;
  }

  HFONT font_ = nullptr;
  int w_ = 0;
};

TEST_F(StaticCtrlLinesTest, LineWidthsByWordsOrByCharacters) {
  const struct {
    const char* name;
    uint16_t langId;
    std::wstring text;
    int widthChars;
    UINT format;
    std::vector<int> lines;
  } cases[] = {
      {"fits", 0x0409, L"ab cd", 10, DT_WORDBREAK, {5}},
      {"single line is never broken", 0x0409, L"aaa bb cccc d", 7, 0x24, {13}},
      // Wrapped to "aaa bb" / "cccc d": the measured width is 6.
      {"words", 0x0409, L"aaa bb cccc d", 7, DT_WORDBREAK, {6, 6}},
      {"a word starting a line counts no blank", 0x0409, L"aaaa bbbb cc dd", 9, DT_WORDBREAK, {9, 5}},
      {"no blank breaks by characters", 0x0409, L"abcdefghij", 4, DT_WORDBREAK, {4, 4, 2}},
      {"no blank on a German system", 0x0407, L"abcdefghij", 4, DT_WORDBREAK, {4, 4, 2}},
      // "ab cd" / "ef": by words the second line is "ef"; by characters it keeps its blank.
      {"English breaks by words", 0x0409, L"ab cd ef", 5, DT_WORDBREAK, {5, 2}},
      {"Japanese breaks by characters", 0x0411, L"ab cd ef", 5, DT_WORDBREAK, {5, 3}},
      {"Chinese breaks by characters", 0x0804, L"ab cd ef", 5, DT_WORDBREAK, {5, 3}},
      {"Traditional Chinese too", 0x0404, L"ab cd ef", 5, DT_WORDBREAK, {5, 3}},
  };
  for (const auto& c : cases) {
    SetSystemDefaultLangIDOverride(c.langId);
    EXPECT_EQ(Lines(c.text, c.widthChars, c.format), c.lines) << c.name;
  }
}

TEST_F(StaticCtrlLinesTest, WidthsAreMeasuredOnceAndOnlyWhenAsked) {
  StaticCtrl label(nullptr, 0, 0, 4 * w_, 100);
  label.SetFont(font_);
  label.SetTextFormat(DT_WORDBREAK);
  label.SetText(L"abcdefgh");
  ctrltest::Canvas canvas(4 * w_ + 10, 110);
  label.Draw(canvas.dc());
  EXPECT_TRUE(label.GetLineWidths().empty());
  label.SetMeasureLines(1);
  label.Draw(canvas.dc());
  EXPECT_EQ(label.GetLineWidths(), (std::vector<int32_t>{4 * w_, 4 * w_}));
  label.SetText(L"ab");
  label.Draw(canvas.dc());
  EXPECT_EQ(label.GetLineWidths().size(), 2u);
}

}  // namespace
