// Pixel probes of the skinned controls' drawing in each state, on memory canvases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/button_color_with_title_ctrl.h"
#include "setup/toolkit/button_ctrl.h"
#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/hy_link_ctrl_ex.h"
#include "setup/toolkit/process_ctrl.h"
#include "setup/toolkit/static_ctrl.h"
#include "tests/setup/toolkit/ctrl_test_support.h"

using namespace platform;
using ctrltest::Canvas;
using ctrltest::SolidBitmap;

namespace {

// The Canvas default background, so any probe that still reads this colour was left untouched by
// the draw under test.
constexpr COLORREF kWhite = 0xFFFFFF;

// Every test runs on the in-memory window backend; SetUp asserts that the switch succeeds, so the
// DC and window calls that follow go to that backend.
class CtrlDrawTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory)); }
};

// Moves a button into a state through the mouse, as the dialog does.
void EnterState(ButtonCtrlEx& button, int state, int insideX, int insideY) {
  // kStateNormal falls through to default and does nothing, so a freshly built control stays
  // normal. The other states are reached through the same mouse and enable calls the dialog makes,
  // and the coordinates must lie inside the control. The colour button, check box and link are
  // passed through this ButtonCtrlEx reference too.
  switch (state) {
    case CommonCtrl::kStateHover: button.OnMouseMove(insideX, insideY); break;
    case CommonCtrl::kStatePressed: button.OnLButtonDown(insideX, insideY); break;
    case CommonCtrl::kStateDisabled: button.SetEnabled(false); break;
    default: break;
  }
  // Confirms that the call really produced the wanted state before any pixel is probed, so a wrong
  // colour later means wrong drawing rather than a wrong state.
  ASSERT_EQ(button.GetState(), state);
}

// The leftmost and rightmost columns holding a pixel other than the background inside a
// rectangle; (-1, -1) when there is none.
std::pair<int, int> InkColumns(const Canvas& canvas, const RECT& area, COLORREF background) {
  // Scans column by column and breaks at the first ink pixel of each column; first is set once,
  // and last keeps moving right, so it ends on the rightmost inked column.
  int first = -1, last = -1;
  for (int x = area.left; x < area.right; ++x) {
    for (int y = area.top; y < area.bottom; ++y) {
      if (canvas.At(x, y) != background) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

// Row-major scan that returns the topmost row holding any non-background pixel inside the area, or
// -1 when the whole area is background; the tests use it to measure where text starts vertically.
int FirstInkRow(const Canvas& canvas, const RECT& area, COLORREF background) {
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (canvas.At(x, y) != background) return y;
    }
  }
  return -1;
}

// For each of the four states, builds a fresh button with four solid bitmaps of distinct colours.
// The test expects the state's bitmap to cover the whole rectangle (10,10)-(50,30), nothing to be
// painted to its left, and the state's text colour to be left selected in the context.
TEST_F(CtrlDrawTest, ButtonDrawsTheStateBitmapAndTakesTheStateColour) {
  const COLORREF faces[4] = {0x0000C0, 0x00C000, 0xC00000, 0x808080};
  const COLORREF texts[4] = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
  for (int state = 0; state < 4; ++state) {
    // The bitmaps are exactly the button's 40 x 20 size, so the corner probes at (11,11) and
    // (49,29) show that the face covers the rectangle from one end to the other.
    SolidBitmap b0(40, 20, faces[0]), b1(40, 20, faces[1]), b2(40, 20, faces[2]), b3(40, 20, faces[3]);
    ButtonCtrlEx button(nullptr, 10, 10, 50, 30);
    button.SetStateBitmaps(b0.get(), b1.get(), b2.get(), b3.get());
    button.SetStateColours(texts[0], texts[1], texts[2], texts[3]);
    button.SetDrawBitmap(1);
    button.SetText(L"x");
    EnterState(button, state, 20, 20);
    Canvas canvas(80, 40);
    EXPECT_EQ(button.Draw(canvas.dc()), 1);
    EXPECT_EQ(canvas.At(11, 11), faces[state]) << state;
    EXPECT_EQ(canvas.At(49, 29), faces[state]) << state;
    EXPECT_EQ(canvas.At(9, 11), kWhite) << state;
    // GetTextColor reads what Draw left in the context, so the state colour is checked without
    // probing the ink of the one-letter text.
    EXPECT_EQ(GetTextColor(canvas.dc()), texts[state]) << state;
    const RECT text = button.GetTextRect();
    // The measured text rectangle is expected to share the button's left and bottom edges.
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.bottom, 30);
  }
}

// Draw is expected to return 0 both for a null context and for an invisible button, painting
// nothing. A visible button with bitmap drawing off returns 1, yet leaves the canvas white because
// no text was set.
TEST_F(CtrlDrawTest, NothingIsDrawnWhenInvisibleOrWithoutAContext) {
  SolidBitmap face(40, 20, 0x0000C0);
  ButtonCtrlEx button(nullptr, 10, 10, 50, 30);
  button.SetStateBitmaps(face.get(), face.get(), face.get(), face.get());
  button.SetDrawBitmap(1);
  EXPECT_EQ(button.Draw(nullptr), 0);
  Canvas canvas(80, 40);
  button.SetVisible(false);
  EXPECT_EQ(button.Draw(canvas.dc()), 0);
  EXPECT_EQ(canvas.At(20, 20), kWhite);
  // Without bitmap drawing the face is not drawn, and an empty text draws nothing.
  button.SetVisible(true);
  button.SetDrawBitmap(0);
  EXPECT_EQ(button.Draw(canvas.dc()), 1);
  EXPECT_EQ(canvas.At(20, 20), kWhite);
}

// A 2-pixel border in the state's border colour and a fill in the state's fill colour are
// expected, with any colour of 0 skipped.
TEST_F(CtrlDrawTest, ColourButtonPaintsBorderAndFillByStateAndSkipsColourZero) {
  const COLORREF borders[4] = {0x0000A0, 0x00A000, 0xA00000, 0};
  const COLORREF fills[4] = {0x0000F0, 0x00F000, 0, 0x606060};
  for (int state = 0; state < 4; ++state) {
    ButtonColorCtrlEx button(nullptr, 10, 10, 50, 30);
    button.SetBorderColours(borders[0], borders[1], borders[2], borders[3]);
    button.SetFillColours(fills[0], fills[1], fills[2], fills[3]);
    button.SetBorderWidth(2);
    EnterState(button, state, 20, 20);
    Canvas canvas(80, 40);
    EXPECT_EQ(button.Draw(canvas.dc()), 1);
    // A colour of 0 leaves the canvas as it was.
    const COLORREF edge = borders[state] ? borders[state] : kWhite;
    // Worked cases: in state 2 the fill is 0, so the centre is expected to show borders[2],
    // meaning the border colour reaches the inside as well. In state 3 the border is 0, so the
    // edge stays white while the centre gets fills[3].
    const COLORREF centre = fills[state] ? fills[state] : (borders[state] ? borders[state] : kWhite);
    EXPECT_EQ(canvas.At(10, 10), edge) << state;
    // x 11 is the second column of the 2-pixel border, and (12,12) below is the first pixel inside
    // it.
    EXPECT_EQ(canvas.At(11, 20), edge) << state;
    EXPECT_EQ(canvas.At(30, 20), centre) << state;
    EXPECT_EQ(canvas.At(12, 12), centre) << state;
    EXPECT_EQ(canvas.At(50, 30), kWhite) << state;  // the right and bottom edges are not filled
  }
}

// The face is chosen by the checked flag and by the normal, hover or pressed state. It is drawn 14
// x 14 at offset (0,3) from the control's corner (20,10), which covers x 20 to 33 and y 13 to 26.
// The disabled slots are null, and the state loop stops before the disabled state.
TEST_F(CtrlDrawTest, CheckBoxFacesFollowCheckedAndState) {
  // Faces: unchecked normal, hover, pressed; checked normal, hover, pressed.
  const COLORREF unchecked[3] = {0x101010, 0x202020, 0x303030};
  const COLORREF checked[3] = {0x404040, 0x505050, 0x606060};
  for (bool isChecked : {false, true}) {
    for (int state = 0; state < 3; ++state) {
      SolidBitmap u0(14, 14, unchecked[0]), u1(14, 14, unchecked[1]), u2(14, 14, unchecked[2]);
      SolidBitmap c0(14, 14, checked[0]), c1(14, 14, checked[1]), c2(14, 14, checked[2]);
      CheckButtonCtrlEx box(nullptr, 20, 10, 200, 40);
      box.SetStateBitmaps(u0.get(), u1.get(), u2.get(), nullptr);
      box.SetCheckedBitmaps(c0.get(), c1.get(), c2.get(), nullptr);
      box.SetDrawBitmap(1);
      box.SetBoxRect(0, 3, 14, 14);
      box.SetTextOffsetRect(24, 2, 100, 30);
      box.SetChecked(isChecked);
      EnterState(box, state, 30, 20);
      Canvas canvas(220, 50);
      EXPECT_EQ(box.Draw(canvas.dc()), 1);
      const COLORREF want = isChecked ? checked[state] : unchecked[state];
      // (20,13) and (33,26) are the face's first and last pixels; the two white probes below lie
      // one pixel past its right and top edges.
      EXPECT_EQ(canvas.At(20, 13), want) << isChecked << state;
      EXPECT_EQ(canvas.At(33, 26), want) << isChecked << state;
      EXPECT_EQ(canvas.At(34, 20), kWhite) << isChecked << state;  // the box is 14 wide
      EXPECT_EQ(canvas.At(25, 12), kWhite) << isChecked << state;  // and starts 3 down
    }
  }
}

// The plain check box paints its face over the whole rectangle (12,4)-(26,18), the same 14 x 14 as
// the bitmaps. The second Draw on the same canvas overwrites the first, so the bottom-right corner
// probe shows the checked face.
TEST_F(CtrlDrawTest, PlainCheckBoxDrawsTheFaceOverItsRectangle) {
  SolidBitmap off(14, 14, 0x111111), on(14, 14, 0x999999);
  CheckButtonCtrl box(nullptr, 12, 4, 26, 18);
  box.SetStateBitmaps(off.get(), off.get(), off.get(), off.get());
  box.SetCheckedBitmaps(on.get(), on.get(), on.get(), on.get());
  box.SetDrawBitmap(1);
  Canvas canvas(40, 30);
  box.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(12, 4), 0x111111u);
  box.SetChecked(true);
  box.Draw(canvas.dc());
  EXPECT_EQ(canvas.At(25, 17), 0x999999u);
}

// The label's rectangle is expected at the text offset from the corner: left 20 + 24 = 44 and top
// 10 + 2 = 12, with its right edge at left plus the text's extent in the mono font. The ink is
// expected to stay between those bounds, allowing one pixel on the right.
TEST_F(CtrlDrawTest, CheckBoxMeasuresItsLabelWhereItDrawsIt) {
  HFONT font = ctrltest::CreateMonoFont(14);
  CheckButtonCtrlEx box(nullptr, 20, 10, 300, 40);
  box.SetTextOffsetRect(24, 2, 200, 30);
  box.SetTextFormat(DT_WORDBREAK);
  box.SetText(L"MMMM");
  box.SetFont(font);
  Canvas canvas(320, 50);
  SelectObject(canvas.dc(), font);  // measured in the context's font
  ASSERT_EQ(box.Draw(canvas.dc()), 1);
  const RECT text = box.GetTextRect();
  EXPECT_EQ(text.left, 44);
  EXPECT_EQ(text.top, 12);
  EXPECT_EQ(text.right, 44 + ctrltest::MonoWidth(font, L"MMMM"));
  const auto ink = InkColumns(canvas, RECT{0, 0, 320, 50}, kWhite);
  EXPECT_GE(ink.first, 44);
  EXPECT_LE(ink.second, text.right + 1);
  // Selects the stock font back before DeleteObject, because a font still selected into a context
  // should not be deleted.
  SelectObject(canvas.dc(), GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(font);
}

// The rectangle is 102 wide with a 1-pixel border, which leaves the 100 interior columns 1 to 100,
// so the bar count equals the percentage. Worked cases: 0-200 at 50 gives 50/200 = 25; 10-20 at 15
// gives 5/10 = 50; positions outside the range clamp to 0 or 100; an empty range (50,50) or a
// reversed one (60,40) gives no bar.
TEST_F(CtrlDrawTest, ProgressBarFillsByPositionAndClampsToItsRectangle) {
  constexpr COLORREF kBorder = 0xA00000, kBar = 0x0000E0, kBack = 0x00E000;
  const struct {
    int minimum, maximum, pos, bar;
  } cases[] = {
      {0, 100, 0, 0},    {0, 100, 50, 50},  {0, 100, 100, 100}, {0, 100, 33, 33},  {0, 200, 50, 25},
      {0, 100, -20, 0},  {0, 100, 150, 100}, {50, 50, 50, 0},   {60, 40, 50, 0},   {10, 20, 15, 50},
  };
  for (const auto& c : cases) {
    ProcessCtrl bar(nullptr, 0, 0, 102, 12);
    bar.SetBorder(1, kBorder);
    bar.SetBarColours(kBar, kBack);
    bar.SetRange(c.minimum, c.maximum);
    {
      // Through the missing parent's context: draws nowhere, harmlessly.
      bar.SetPos(c.pos);
    }
    Canvas canvas(110, 14);
    EXPECT_EQ(bar.Draw(canvas.dc()), 1);
    const std::string name = std::to_string(c.minimum) + "-" + std::to_string(c.maximum) + " at " +
                             std::to_string(c.pos);
    // Row 5 is inside the 12-pixel-high bar; bar and background pixels together are expected to
    // fill all 100 interior columns.
    EXPECT_EQ(canvas.CountInRow(5, 1, 101, kBar), c.bar) << name;
    EXPECT_EQ(canvas.CountInRow(5, 1, 101, kBack), 100 - c.bar) << name;
    // The border is expected on the left column 0, the right column 101 and the top row 0.
    EXPECT_EQ(canvas.At(0, 5), kBorder) << name;
    EXPECT_EQ(canvas.At(101, 5), kBorder) << name;
    EXPECT_EQ(canvas.At(50, 0), kBorder) << name;
    EXPECT_EQ(canvas.At(102, 5), kWhite) << name;  // nothing outside the rectangle
  }
}

// In bitmap mode the first bitmap is the background and the second is the bar. The rectangle is
// 602 wide with no border, and 25% of 602 is 150.5, so 150 bar pixels are expected, with the
// fraction dropped, and the remaining 452 show the background.
TEST_F(CtrlDrawTest, ProgressBarInBitmapsDrawsBackgroundThenBar) {
  SolidBitmap back(602, 10, 0x0C0C0C), front(602, 10, 0xF0F0F0);
  ProcessCtrl bar(nullptr, 10, 2, 612, 12);
  bar.SetStateBitmaps(back.get(), front.get(), nullptr, nullptr);
  bar.SetDrawBitmap(1);
  bar.SetRange(0, 100);
  bar.SetPos(25);
  Canvas canvas(620, 14);
  EXPECT_EQ(bar.Draw(canvas.dc()), 1);
  EXPECT_EQ(canvas.CountInRow(6, 10, 612, 0xF0F0F0), 150);
  EXPECT_EQ(canvas.CountInRow(6, 10, 612, 0x0C0C0C), 452);
  // Column 9 is just left of the bar's rectangle.
  EXPECT_EQ(canvas.At(9, 6), kWhite);
}

// With a real parent, SetPos repaints into the parent window's pixels with no Draw call. No
// SetRange is made, yet 40 of the 100 columns are expected in the bar colour at position 40.
TEST_F(CtrlDrawTest, ProgressBarSetPosRedrawsThroughTheParentWindow) {
  ctrltest::CommandSink parent;
  ProcessCtrl bar(parent.hwnd(), 0, 0, 100, 10);
  bar.SetBarColours(0x0000E0, 0x00E000);
  bar.SetPos(40);
  int width = 0, height = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(parent.hwnd(), &width, &height);
  ASSERT_GE(width, 100);
  ASSERT_GE(height, 10);
  int barPixels = 0;
  // The pixel buffer is row-major with a stride of width, and ColorRefToPixel turns the COLORREF
  // into the stored pixel format for the comparison.
  for (int x = 0; x < 100; ++x) barPixels += pixels[static_cast<size_t>(5) * width + x] == ColorRefToPixel(0x0000E0);
  EXPECT_EQ(barPixels, 40);
}

// The link's ink width is measured in each state. Hover and pressed are expected to use the
// 24-pixel hover font, more than twice as wide as the 10-pixel normal text, and disabled is
// expected to use the normal font, within a pixel.
TEST_F(CtrlDrawTest, LinkDrawsInTheHoverFontWhileHotAndInTheContextFontWithoutOne) {
  HFONT small = ctrltest::CreateMonoFont(10);
  HFONT large = ctrltest::CreateMonoFont(24);
  // Each call builds a fresh link and canvas, so neither state nor ink carries over between
  // measurements.
  auto inkWidth = [&](int state, HFONT hover) {
    HyLinkCtrlEx link(nullptr, 0, 0, 300, 40);
    link.SetFont(small);
    link.SetHoverFont(hover);
    link.SetText(L"MMMMMM");
    link.SetStateColours(0x000080, 0x000080, 0x000080, 0x000080);
    EnterState(link, state, 5, 5);
    Canvas canvas(300, 40);
    link.Draw(canvas.dc());
    const auto ink = InkColumns(canvas, RECT{0, 0, 300, 40}, kWhite);
    // The width runs inclusively from the first to the last inked column.
    return ink.second - ink.first + 1;
  };
  const int normal = inkWidth(CommonCtrl::kStateNormal, large);
  EXPECT_GT(normal, 0);
  EXPECT_GT(inkWidth(CommonCtrl::kStateHover, large), normal * 2);
  EXPECT_GT(inkWidth(CommonCtrl::kStatePressed, large), normal * 2);
  EXPECT_NEAR(inkWidth(CommonCtrl::kStateDisabled, large), normal, 1);
  // Without a hover font the hot text takes the context's own font, not the link's.
  EXPECT_NE(inkWidth(CommonCtrl::kStateHover, nullptr), normal);
  DeleteObject(small);
  DeleteObject(large);
}

// With a font set, drawing is expected to invalidate the button's rectangle (20,30)-(120,60) in
// the parent. Without a font, nothing is expected to be pending in the parent.
TEST_F(CtrlDrawTest, TextInTheControlsFontInvalidatesItsRectangleInTheParent) {
  ctrltest::CommandSink parent;
  HFONT font = ctrltest::CreateMonoFont(12);
  for (bool withFont : {true, false}) {
    ButtonCtrlEx button(parent.hwnd(), 20, 30, 120, 60);
    button.SetText(L"Go");
    if (withFont) button.SetFont(font);
    // Clears whatever construction and SetText left pending, so any update region afterwards comes
    // from Draw alone.
    ValidateRect(parent.hwnd(), nullptr);
    Canvas canvas(200, 100);
    button.Draw(canvas.dc());
    RECT update{};
    const bool pending = GetUpdateRect(parent.hwnd(), &update, 0) != 0;
    EXPECT_EQ(pending, withFont);
    if (withFont) {
      EXPECT_EQ(update.left, 20);
      EXPECT_EQ(update.top, 30);
      EXPECT_EQ(update.right, 120);
      EXPECT_EQ(update.bottom, 60);
    }
  }
  DeleteObject(font);
}

// With DT_WORDBREAK alone the text is expected to start near the top, within 10 rows. Adding
// DT_EDITCONTROL is expected to shift it down by half the free height, (100 - measured height) /
// 2. The measured rectangle starts at 0 in both cases.
TEST_F(CtrlDrawTest, LabelCentresWrappedTextVerticallyWithEditControlFormat) {
  HFONT font = ctrltest::CreateMonoFont(14);
  auto firstInk = [&](UINT format) {
    StaticCtrl label(nullptr, 0, 0, 200, 100);
    label.SetFont(font);
    label.SetTextFormat(format);
    label.SetText(L"Hi");
    label.SetTextColour(0x000000);
    Canvas canvas(200, 100);
    EXPECT_EQ(label.Draw(canvas.dc()), 1);
    const RECT measured = label.GetTextRect();
    EXPECT_EQ(measured.top, 0);
    EXPECT_GT(measured.bottom, 0);
    // Returns the first inked row together with the measured text height.
    return std::make_pair(FirstInkRow(canvas, RECT{0, 0, 200, 100}, kWhite), measured.bottom);
  };
  const auto top = firstInk(DT_WORDBREAK);
  const auto centred = firstInk(DT_WORDBREAK | DT_EDITCONTROL);
  ASSERT_GE(top.first, 0);
  EXPECT_LT(top.first, 10);
  EXPECT_EQ(centred.first - top.first, (100 - centred.second) / 2);
  DeleteObject(font);
}

// Only the first of the four bitmaps is expected to be drawn, over the 30 x 30 rectangle
// (20,97)-(50,127), which matches the bitmap's size exactly.
TEST_F(CtrlDrawTest, LabelDrawsItsFirstBitmapUnderTheText) {
  SolidBitmap picture(30, 30, 0x3377AA), other(30, 30, 0x000001);
  StaticCtrl label(nullptr, 20, 97, 50, 127);
  label.SetStateBitmaps(picture.get(), other.get(), other.get(), other.get());
  label.SetDrawBitmap(1);
  Canvas canvas(60, 140);
  EXPECT_EQ(label.Draw(canvas.dc()), 1);
  EXPECT_EQ(canvas.At(20, 97), 0x3377AAu);
  EXPECT_EQ(canvas.At(49, 126), 0x3377AAu);
  EXPECT_EQ(canvas.At(19, 97), kWhite);
}

// Placement is relative to the corner (100,50). The icon at offset (8,8), 16 x 16, covers x 108 to
// 123 and y 58 to 73, and (125,58) just right of it shows the fill. Title ink is expected in the
// band y 50 to 80 from x 140, text ink in y 100 to 150, and no ink in between.
TEST_F(CtrlDrawTest, TitledButtonPlacesIconTitleAndTextRelativeToItsCorner) {
  HFONT font = ctrltest::CreateMonoFont(12);
  SolidBitmap icon(16, 16, 0x00AA55);
  ButtonColorWithTitleCtrl button(nullptr, 100, 50, 300, 150);
  button.SetFillColours(0xEEEEEE, 0xEEEEEE, 0xEEEEEE, 0xEEEEEE);
  button.SetIcon(icon.get());
  button.SetIconRect(8, 8, 16, 16);
  button.SetTitle(L"MMM");
  button.SetTitleFont(font);
  button.SetTitleColour(0x0000FF);
  button.SetTitleRect(40, 0, 200, 30);
  button.SetText(L"MMM");
  button.SetFont(font);
  button.SetStateColours(0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000);
  button.SetTextRect(40, 50, 200, 100);
  Canvas canvas(320, 170);
  EXPECT_EQ(button.Draw(canvas.dc()), 1);
  EXPECT_EQ(canvas.At(108, 58), 0x00AA55u);
  EXPECT_EQ(canvas.At(123, 73), 0x00AA55u);
  EXPECT_EQ(canvas.At(125, 58), 0xEEEEEEu);
  const auto titleInk = InkColumns(canvas, RECT{140, 50, 300, 80}, 0xEEEEEE);
  const auto textInk = InkColumns(canvas, RECT{140, 100, 300, 150}, 0xEEEEEE);
  EXPECT_GE(titleInk.first, 140);
  EXPECT_GE(textInk.first, 140);
  EXPECT_EQ(InkColumns(canvas, RECT{140, 80, 300, 100}, 0xEEEEEE).first, -1);
  DeleteObject(font);
}

// ButtonCtrl stays abstract; a test subclass gives it a Draw so its owner drawing runs.
class TestButtonCtrl : public ButtonCtrl {
 public:
  using ButtonCtrl::ButtonCtrl;
  // The stub paints nothing, so every pixel the owner-draw test sees comes from OnDrawItem's own
  // painting.
  int Draw(HDC) override { return 0; }
};

// The button is expected to draw only a record whose CtlID matches its id, or any record when its
// id is negative, and only while it is visible. ODS_SELECTED picks the pressed fill whether or not
// ODS_FOCUS is also set. A drawn button is expected to take rcItem as its rectangle.
TEST_F(CtrlDrawTest, OwnerDrawnButtonFillsByTheSelectedStateOfTheDrawRecord) {
  constexpr COLORREF kBorder = 0x202080, kPressed = 0x0000C0, kNormal = 0x00C000;
  const struct {
    int id;
    UINT ctlId;
    UINT itemState;
    bool visible;
    int answer;
    COLORREF centre;
  } cases[] = {
      {5, 5, 0, true, 1, kNormal},
      {5, 5, ODS_SELECTED, true, 1, kPressed},
      {5, 5, ODS_SELECTED | ODS_FOCUS, true, 1, kPressed},
      {-1, 9, 0, true, 1, kNormal},  // a negative id draws for any item
      {5, 6, 0, true, 0, kWhite},    // another button's record
      {5, 5, 0, false, 0, kWhite},
  };
  for (const auto& c : cases) {
    // It is built with an empty rectangle, so the 60 x 24 size checked afterwards can only come
    // from the record's rcItem.
    TestButtonCtrl button(nullptr, 0, 0, 0, 0);
    button.SetId(c.id);
    button.SetBorder(2, kBorder);
    button.SetFillColours(kPressed, kNormal);
    button.SetVisible(c.visible);
    Canvas canvas(80, 40);
    DRAWITEMSTRUCT item;
    item.CtlType = ODT_BUTTON;
    item.CtlID = c.ctlId;
    item.itemState = c.itemState;
    item.hDC = canvas.dc();
    item.rcItem = RECT{0, 0, 60, 24};
    EXPECT_EQ(button.OnDrawItem(&item), c.answer) << c.id << " " << c.ctlId;
    EXPECT_EQ(canvas.At(30, 12), c.centre) << c.id << " " << c.ctlId;
    // (0,12) and (58,22) lie in the 2-pixel border just inside the 60 x 24 item rectangle, whose
    // last pixel is (59,23).
    EXPECT_EQ(canvas.At(0, 12), c.answer ? kBorder : kWhite) << c.id << " " << c.ctlId;
    EXPECT_EQ(canvas.At(58, 22), c.answer ? kBorder : kWhite) << c.id << " " << c.ctlId;
    if (c.answer) {
      EXPECT_EQ(button.GetRect().Width(), 60);
      EXPECT_EQ(button.GetRect().Height(), 24);
    }
  }
}

// Attach is expected to look up the dialog's child by control id. It fails for the absent id 1002
// and, for 1001, takes that child's id and size. GetParent then returns the child, and SetText and
// SetVisible act on that window. The child here is of the edit class, and Attach is still expected
// to accept it.
TEST_F(CtrlDrawTest, OwnerDrawnButtonAttachesToTheDialogsButtonWindow) {
  ctrltest::CommandSink dialog;
  // The child id travels in the HMENU argument, the Win32 way of creating a child window with a
  // control id.
  HWND window = CreateWindowExW(0, L"edit", L"", WS_CHILD | WS_VISIBLE, 10, 10, 80, 26, dialog.hwnd(),
                                reinterpret_cast<HMENU>(static_cast<uintptr_t>(1001)), nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  TestButtonCtrl button(dialog.hwnd(), 0, 0, 0, 0);
  EXPECT_FALSE(button.Attach(dialog.hwnd(), 1002));
  EXPECT_TRUE(button.Attach(dialog.hwnd(), 1001));
  EXPECT_EQ(button.GetId(), 1001);
  EXPECT_EQ(button.GetParent(), window);
  EXPECT_EQ(button.GetRect().Width(), 80);
  EXPECT_EQ(button.GetRect().Height(), 26);
  button.SetText(L"Install");
  EXPECT_EQ(GetWindowTextString(window), L"Install");
  button.SetVisible(false);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(button.IsVisible());
  DestroyWindow(window);
}

}  // namespace
