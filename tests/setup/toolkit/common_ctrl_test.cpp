// The skinned controls' geometry, mouse state machine and click reports.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "setup/toolkit/button_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/common_rect.h"
#include "tests/setup/toolkit/ctrl_test_support.h"

using namespace platform;

namespace {

// The in-memory window backend lets controls, capture and sent commands work without a real
// display.
class CommonCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory)); }
};

// Right and bottom are exclusive edges, so width = 52 - 2 = 50, and the local rect is the same
// size moved to 0,0. Deflate(5) moves each edge inward by 5. Inflate(5) clamps left and top at 0
// (2 - 5 becomes 0), so the width becomes 57 - 0 = 57.
TEST(CommonRectTest, EdgesLocalRectDeflateAndInflate) {
  CommonRect rect(2, 3, 52, 23);
  EXPECT_EQ(rect.Width(), 50);
  EXPECT_EQ(rect.Height(), 20);
  const RECT local = rect.GetLocalRect();
  EXPECT_EQ(local.left, 0);
  EXPECT_EQ(local.top, 0);
  EXPECT_EQ(local.right, 50);
  EXPECT_EQ(local.bottom, 20);

  CommonRect deflated = rect;
  deflated.Deflate(5);
  EXPECT_EQ(deflated.Left(), 7);
  EXPECT_EQ(deflated.Top(), 8);
  EXPECT_EQ(deflated.Right(), 47);
  EXPECT_EQ(deflated.Bottom(), 18);
  EXPECT_EQ(deflated.Width(), 40);
  EXPECT_EQ(deflated.GetLocalRect().bottom, 10);

  CommonRect inflated = rect;
  inflated.Inflate(5);  // left and top stop at 0
  EXPECT_EQ(inflated.Left(), 0);
  EXPECT_EQ(inflated.Top(), 0);
  EXPECT_EQ(inflated.Right(), 57);
  EXPECT_EQ(inflated.Bottom(), 28);
  EXPECT_EQ(inflated.Width(), 57);

  rect.Set(10, 10, 15, 40);
  EXPECT_EQ(rect.Width(), 5);
  EXPECT_EQ(rect.GetLocalRect().bottom, 30);
}

// Unlike the rect's width arithmetic, HitTest counts all four edges as inside: x = 110 and y = 52
// hit, while 111 and 53 miss. The parent is null because no command is sent.
TEST_F(CommonCtrlTest, HitTestIncludesAllFourEdges) {
  ButtonCtrlEx button(nullptr, 10, 20, 110, 52);
  const struct {
    int x, y;
    bool hit;
  } cases[] = {
      {10, 20, true},  {110, 52, true}, {110, 20, true}, {10, 52, true}, {60, 36, true},
      {9, 36, false},  {111, 36, false}, {60, 19, false}, {60, 53, false}, {-1, -1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(button.HitTest(c.x, c.y), c.hit) << c.x << "," << c.y;
}

// Mouse event sequences on a button at (10, 10)-(50, 30); I is a point inside, O outside.
// Hide and Show are the dialog hiding the button and showing it again (they answer 0). As the
// dialogs do, a press the button takes captures the pointer for its window and a release lets
// it go. Leave is the pointer leaving the window; LoseCapture a modal box taking the pointer
// (it ends the capture, then the window hears that the pointer left).
enum Event { MoveIn, MoveOut, DownIn, DownOut, UpIn, UpOut, Hide, Show, Leave, LoseCapture };

// Replays one Event the way a dialog would and returns the control's answer: 1 if taken, 0 if not.
// Capture is taken only for a press the button accepts and is released on every up. The final -1
// is reached only by a value outside the enum.
int Feed(ButtonCtrlEx& button, Event event) {
  int taken = 0;
  switch (event) {
    case MoveIn: return button.OnMouseMove(30, 20);
    case MoveOut: return button.OnMouseMove(80, 20);
    case DownIn:
    case DownOut:
      taken = button.OnLButtonDown(event == DownIn ? 30 : 80, 20);
      if (taken) SetCapture(button.GetParent());
      return taken;
    case UpIn:
    case UpOut:
      taken = button.OnLButtonUp(event == UpIn ? 30 : 80, 20);
      ReleaseCapture();
      return taken;
    case Hide: button.SetVisible(false); return 0;
    case Show: button.SetVisible(true); return 0;
    case Leave: return button.OnMouseLeave();
    case LoseCapture: ReleaseCapture(); return 0;
  }
  return -1;
}

// Each case checks the answers, the final state, the pressed flag and the number of commands sent.
// A click needs a press and a release inside while still pressed. Leave alone keeps a held press,
// because capture still delivers the release. LoseCapture followed by Leave drops it, so a later
// UpIn answers 0. Hiding clears a press and any hover.
TEST_F(CommonCtrlTest, MouseStateMachine) {
  const struct {
    const char* name;
    bool enabled;
    std::vector<Event> events;
    std::vector<int> answers;
    int state;
    bool pressed;
    size_t clicks;
  } cases[] = {
      {"hover", true, {MoveIn}, {1}, CommonCtrl::kStateHover, false, 0},
      {"hover then leave", true, {MoveIn, MoveOut}, {1, 0}, CommonCtrl::kStateNormal, false, 0},
      {"press inside", true, {MoveIn, DownIn}, {1, 1}, CommonCtrl::kStatePressed, true, 0},
      {"click", true, {MoveIn, DownIn, UpIn}, {1, 1, 1}, CommonCtrl::kStateHover, false, 1},
      {"held move inside stays pressed", true, {DownIn, MoveIn}, {1, 1}, CommonCtrl::kStatePressed, true, 0},
      {"press, leave, come back, release", true, {DownIn, MoveOut, MoveIn, UpIn}, {1, 0, 1, 0},
       CommonCtrl::kStateHover, false, 0},
      {"press inside, release outside", true, {DownIn, UpOut}, {1, 0}, CommonCtrl::kStateNormal, false, 0},
      {"press outside, release inside", true, {DownOut, UpIn}, {0, 0}, CommonCtrl::kStateNormal, false, 0},
      {"release without press", true, {MoveIn, UpIn}, {1, 0}, CommonCtrl::kStateHover, false, 0},
      {"two clicks", true, {DownIn, UpIn, DownIn, UpIn}, {1, 1, 1, 1}, CommonCtrl::kStateHover, false, 2},
      {"disabled ignores all", false, {MoveIn, DownIn, UpIn}, {0, 0, 0}, CommonCtrl::kStateDisabled, false, 0},
      {"hidden after a click comes back normal", true, {DownIn, UpIn, Hide, Show}, {1, 1, 0, 0},
       CommonCtrl::kStateNormal, false, 1},
      {"hidden while held: a later release clicks nothing", true, {DownIn, Hide, Show, UpIn}, {1, 0, 0, 0},
       CommonCtrl::kStateNormal, false, 0},
      {"hidden and shown while disabled stays disabled", false, {Hide, Show}, {0, 0}, CommonCtrl::kStateDisabled,
       false, 0},
      {"leave while hovered", true, {MoveIn, Leave}, {1, 0}, CommonCtrl::kStateNormal, false, 0},
      {"leave after a click", true, {DownIn, UpIn, Leave}, {1, 1, 0}, CommonCtrl::kStateNormal, false, 1},
      {"leave while held keeps the press", true, {DownIn, Leave}, {1, 1}, CommonCtrl::kStatePressed, true, 0},
      {"leave while held: the release still clicks", true, {DownIn, Leave, UpIn}, {1, 1, 1}, CommonCtrl::kStateHover,
       false, 1},
      {"leave while held: a release outside clicks nothing", true, {DownIn, Leave, UpOut}, {1, 1, 0},
       CommonCtrl::kStateNormal, false, 0},
      {"a modal box takes a held press", true, {MoveIn, DownIn, LoseCapture, Leave}, {1, 1, 0, 0},
       CommonCtrl::kStateNormal, false, 0},
      {"a modal box takes a held press: a later release clicks nothing", true, {DownIn, LoseCapture, Leave, UpIn},
       {1, 0, 0, 0}, CommonCtrl::kStateNormal, false, 0},
      {"leave while disabled stays disabled", false, {MoveIn, Leave}, {0, 0}, CommonCtrl::kStateDisabled, false, 0},
  };
  // A fresh sink and button per case, so commands and state never carry over.
  for (const auto& c : cases) {
    ctrltest::CommandSink sink;
    ButtonCtrlEx button(sink.hwnd(), 10, 10, 50, 30);
    button.SetId(1614);
    if (!c.enabled) button.SetEnabled(false);
    std::vector<int> answers;
    for (Event e : c.events) answers.push_back(Feed(button, e));
    EXPECT_EQ(answers, c.answers) << c.name;
    EXPECT_EQ(button.GetState(), c.state) << c.name;
    EXPECT_EQ(button.IsPressed(), c.pressed) << c.name;
    EXPECT_EQ(sink.commands.size(), c.clicks) << c.name;
    // Drops a capture left by a case that ended with the button held, such as "press inside".
    ReleaseCapture();
  }
}

// A hidden button answers 0 to every event, stays Normal and sends nothing.
TEST_F(CommonCtrlTest, InvisibleButtonIgnoresTheMouse) {
  ctrltest::CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 10, 10, 50, 30);
  button.SetVisible(false);
  EXPECT_EQ(button.OnMouseMove(30, 20), 0);
  EXPECT_EQ(button.OnLButtonDown(30, 20), 0);
  EXPECT_EQ(button.OnLButtonUp(30, 20), 0);
  EXPECT_EQ(button.GetState(), CommonCtrl::kStateNormal);
  EXPECT_TRUE(sink.commands.empty());
}

// SetEnabled(true) keeps the disabled state. The next mouse event recomputes it from the position:
// 80 is outside, so the state becomes Normal rather than Hover.
TEST_F(CommonCtrlTest, EnablingKeepsTheDisabledLookUntilTheNextMouseEvent) {
  ctrltest::CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 10, 10, 50, 30);
  button.OnMouseMove(30, 20);
  button.SetEnabled(false);
  EXPECT_EQ(button.GetState(), CommonCtrl::kStateDisabled);
  button.SetEnabled(true);
  EXPECT_EQ(button.GetState(), CommonCtrl::kStateDisabled);
  EXPECT_EQ(button.OnMouseMove(80, 20), 0);
  EXPECT_EQ(button.GetState(), CommonCtrl::kStateNormal);
}

// A notify code of -1 sends the id alone as wParam, with lParam 0. Any other code, 0 included,
// sends the code as wParam and the id as lParam: {1000, 7} becomes (1000, 7).
TEST_F(CommonCtrlTest, ClickCarriesNotifyCodeAndIdOrTheIdAlone) {
  const struct {
    int notifyCode, id;
    WPARAM wParam;
    LPARAM lParam;
  } cases[] = {
      {1000, 7, 1000, 7},
      {-1, 1614, 1614, 0},
      {0, 1624, 0, 1624},  // 0 is a notify code
  };
  for (const auto& c : cases) {
    ctrltest::CommandSink sink;
    CheckButtonCtrlEx button(sink.hwnd(), 0, 0, 20, 20);
    button.SetId(c.id);
    button.SetNotifyCode(c.notifyCode);
    button.OnLButtonDown(5, 5);
    EXPECT_EQ(button.OnLButtonUp(5, 5), 1);
    ASSERT_EQ(sink.commands.size(), 1u) << c.id;
    EXPECT_EQ(sink.commands[0].first, c.wParam) << c.id;
    EXPECT_EQ(sink.commands[0].second, c.lParam) << c.id;
  }
}

// The click's handler may open a modal box whose refresh thread draws the controls: the
// control must not hold the dialog's lock while the handler runs.
TEST_F(CommonCtrlTest, ClickIsSentWithoutTheDialogLockHeld) {
  CtrlLock lock;
  ctrltest::CommandSink sink;
  ButtonCtrlEx button(sink.hwnd(), 0, 0, 20, 20);
  button.SetLock(&lock);
  sink.context = &lock;
  // The handler lambda captures nothing, so its result goes through a static. A value of -1 means
  // the handler never ran.
  static std::atomic<int> freeFromOtherThread;
  freeFromOtherThread = -1;
  sink.onCommand = [](ctrltest::CommandSink& s) {
    auto* l = static_cast<CtrlLock*>(s.context);
    // The lock is probed from another thread, so try_lock reports whether anyone, including the
    // clicking thread, still holds it.
    std::thread other([l] {
      const bool got = l->try_lock();
      if (got) l->unlock();
      freeFromOtherThread = got ? 1 : 0;
    });
    other.join();
  };
  button.OnLButtonDown(5, 5);
  button.OnLButtonUp(5, 5);
  EXPECT_EQ(freeFromOtherThread.load(), 1);
  EXPECT_EQ(sink.commands.size(), 1u);
}

}  // namespace
