// The skinned message boxes on the in-memory backend: their answers to every way of
// closing them, the uninstall box's check box, their painting by the refresh thread, and
// that no refresh thread outlives its box.
//
// A box is driven from its owner: a driver window on the same thread whose steps run
// from posted messages inside the box's modal loop, so each step's injected input is
// handled before the next step runs.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/toolkit/skin_message_box.h"
#include "setup/dialog/uninstall_message_box.h"
#include "setup/texts/ui_text.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/temp_home.h"

using namespace platform;

namespace {

// Threads of the process. A first thread is made and joined beforehand, so helper threads
// a runtime starts with the first thread (a sanitizer's) are already counted.
size_t ThreadCount() {
  static const bool warmed = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmed;
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class BoxDriver {
 public:
  using Step = std::function<void(HWND box)>;

  // findBox answers the window of the box being driven (called on the box's thread).
  explicit BoxDriver(std::function<HWND()> findBox) : findBox_(std::move(findBox)) {
    static const bool registered = RegisterWindowClass(kClass, Proc);
    (void)registered;
    hwnd_ = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  }
  ~BoxDriver() { DestroyWindow(hwnd_); }

  HWND hwnd() const { return hwnd_; }
  bool timedOut() const { return timedOut_; }

  // Queues the steps; they start once the box's modal loop runs. A box still open 60 s
  // later is ended and the run counts as timed out.
  void Run(std::vector<Step> steps) {
    steps_ = std::move(steps);
    PostMessageW(hwnd_, WM_APP, 0, 0);
    SetTimer(hwnd_, 1, 60000, nullptr);
  }

 private:
  static constexpr const wchar_t* kClass = L"LumenixBoxDriver";

  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<BoxDriver*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && message >= WM_APP && message < WM_APP + 100) {
      const size_t index = message - WM_APP;
      if (index == 0) self->box_ = self->findBox_();
      if (index < self->steps_.size()) {
        self->steps_[index](self->findBox_());
        PostMessageW(hwnd, message + 1, 0, 0);
      }
      return 0;
    }
    if (self && message == WM_TIMER) {
      KillTimer(hwnd, 1);
      self->timedOut_ = true;
      if (self->box_) EndDialog(self->box_, 0);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  std::function<HWND()> findBox_;
  std::vector<Step> steps_;
  HWND hwnd_ = nullptr;
  HWND box_ = nullptr;  // the box as the first step found it
  bool timedOut_ = false;
};

HWND CurrentSkinBox() {
  SkinMessageBox* box = SkinMessageBox::s_pBox;
  return box ? box->m_hWnd : nullptr;
}

HWND CurrentUninstallBox() {
  UninstallMessageBox* box = UninstallMessageBox::s_pBox;
  return box ? box->m_hWnd : nullptr;
}

// Input, in the box's client coordinates.
BoxDriver::Step Click(int x, int y) {
  return [x, y](HWND box) {
    InjectMouse(box, WM_MOUSEMOVE, x, y, 0);
    InjectMouse(box, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    InjectMouse(box, WM_LBUTTONUP, x, y, 0);
  };
}
BoxDriver::Step Press(int x, int y) {
  return [x, y](HWND box) { InjectMouse(box, WM_LBUTTONDOWN, x, y, MK_LBUTTON); };
}
BoxDriver::Step HeldMove(int x, int y) {
  return [x, y](HWND box) { InjectMouse(box, WM_MOUSEMOVE, x, y, MK_LBUTTON); };
}
BoxDriver::Step Release(int x, int y) {
  return [x, y](HWND box) { InjectMouse(box, WM_LBUTTONUP, x, y, 0); };
}
BoxDriver::Step Key(WPARAM key, wchar_t character) {
  return [key, character](HWND box) { InjectKey(box, key, character); };
}
// Space pressed and let go, as a keyboard sends it, or each on its own.
BoxDriver::Step SpaceDown() {
  return [](HWND box) { InjectKey(box, VK_SPACE, L' '); };
}
BoxDriver::Step SpaceUp() {
  return [](HWND box) { InjectKeyUp(box, VK_SPACE); };
}
BoxDriver::Step Space() {
  return [](HWND box) {
    InjectKey(box, VK_SPACE, L' ');
    InjectKeyUp(box, VK_SPACE);
  };
}
BoxDriver::Step Tab(bool backwards = false) {
  return [backwards](HWND box) { InjectKey(box, VK_TAB, L'\t', backwards ? MOD_SHIFT : 0); };
}
BoxDriver::Step CloseMessage() {
  return [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); };
}

// The stock objects are made once per process, on first use: made before a count starts.
void WarmUpStockObjects() {
  GetStockObject(WHITE_BRUSH);
  GetStockObject(DEFAULT_GUI_FONT);
}

class SkinMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetMemoryScreenSize(1280, 1024);
    SetScreenDpi(96);
  }
  void TearDown() override { SetScreenDpi(0); }
};

// Button centres of the two layouts (two-button mode, and the one-button first button).
constexpr int kFirstX = 310, kSecondX = 420, kButtonY = 198, kSingleX = 240;
constexpr int kCloseX = 469, kCloseY = 10;
constexpr int kEmptyX = 30, kEmptyY = 200;  // the footer band left of every button

TEST_F(SkinMessageBoxTest, AnswersForEveryWayOfClosing) {
  const struct {
    const char* name;
    bool twoButtons;
    std::vector<BoxDriver::Step> steps;
    int answer;
  } cases[] = {
      {"one: its button", false, {Click(kSingleX, kButtonY)}, 1629},
      {"one: close button", false, {Click(kCloseX, kCloseY)}, 1612},
      {"one: Escape", false, {Key(VK_ESCAPE, 0x1B)}, 1628},
      {"one: Enter", false, {Key(VK_RETURN, L'\r')}, 1628},
      {"one: close message", false, {CloseMessage()}, 1628},
      {"one: the hidden second button takes no click", false, {Click(kSecondX, kButtonY), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"one: press on the button, release on close", false,
       {Press(kSingleX, kButtonY), Release(kCloseX, kCloseY), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"two: first", true, {Click(kFirstX, kButtonY)}, 1629},
      {"two: second", true, {Click(kSecondX, kButtonY)}, 1630},
      {"two: close button", true, {Click(kCloseX, kCloseY)}, 1630},
      {"two: Escape", true, {Key(VK_ESCAPE, 0x1B)}, 1630},
      {"two: Enter", true, {Key(VK_RETURN, L'\r')}, 1630},
      {"two: close message", true, {CloseMessage()}, 1630},
      {"one: Tab to its button, Enter", false, {Tab(), Key(VK_RETURN, L'\r')}, 1629},
      {"one: Tab to its button, Space", false, {Tab(), Space()}, 1629},
      {"one: Tab to its button, Escape", false, {Tab(), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"one: Space with no button focused", false, {Space(), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"two: Tab, Space presses the first", true, {Tab(), Space()}, 1629},
      {"two: Tab, Tab, Enter presses the second", true, {Tab(), Tab(), Key(VK_RETURN, L'\r')}, 1630},
      {"two: Tab wraps to the first", true, {Tab(), Tab(), Tab(), Key(VK_RETURN, L'\r')}, 1629},
      {"two: Shift+Tab, Space presses the second", true, {Tab(true), Space()}, 1630},
      {"one: Space held, Tab, let go: no click", false,
       {Tab(), SpaceDown(), Tab(), SpaceUp(), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"one: Space held, Escape lets go, the next Escape answers", false,
       {Tab(), SpaceDown(), Key(VK_ESCAPE, 0x1B), SpaceUp(), Key(VK_ESCAPE, 0x1B)}, 1628},
      {"two: press on second, release on first", true,
       {Press(kSecondX, kButtonY), Release(kFirstX, kButtonY), Click(kFirstX, kButtonY)}, 1629},
  };
  WarmUpStockObjects();
  for (const auto& c : cases) {
    const size_t threadsBefore = ThreadCount();
    const int objectsBefore = GetGdiObjectCount();
    BoxDriver driver(CurrentSkinBox);
    driver.Run(c.steps);
    const int answer = c.twoButtons ? ShowMessageBox2(driver.hwnd(), L"Lumenix", L"Stop the install?", L"Yes", L"No")
                                    : ShowMessageBox(driver.hwnd(), L"Lumenix", L"Disk is full.", L"OK");
    EXPECT_FALSE(driver.timedOut()) << c.name;
    EXPECT_EQ(answer, c.answer) << c.name;
    EXPECT_EQ(SkinMessageBox::s_pBox.load(), nullptr) << c.name;
    EXPECT_EQ(ThreadCount(), threadsBefore) << c.name << ": a refresh thread outlived its box";
    EXPECT_EQ(GetGdiObjectCount(), objectsBefore) << c.name << ": a font or bitmap outlived its box";
  }
}

// The focused button shows a dotted frame just inside its edge: every other pixel of it
// inverted, and only on the focused button.
TEST_F(SkinMessageBoxTest, TheFocusedButtonShowsTheFocus) {
  constexpr int kLeft = 260, kTop = 182;  // the first button's corner; the second's is 110 px right
  struct Seen {
    uint32_t first = 0, second = 0, firstNext = 0;
  };
  std::vector<Seen> seen;
  auto frame = [&](HWND box) {
    // Drawn as the box stands after the key (the refresh thread would draw the same).
    SendMessageW(box, WM_PAINT, 0, 0);
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    seen.push_back(Seen{at(kLeft + 1, kTop + 1), at(kLeft + 111, kTop + 1), at(kLeft + 2, kTop + 1)});
  };
  BoxDriver driver(CurrentSkinBox);
  driver.Run({frame, Tab(), frame, Tab(), frame, Key(VK_ESCAPE, 0x1B)});
  EXPECT_EQ(ShowMessageBox2(driver.hwnd(), L"Lumenix", L"Quit?", L"Yes", L"No"), 1630);
  ASSERT_EQ(seen.size(), 3u);
  const Seen& none = seen[0];
  EXPECT_EQ(none.first, none.second) << "the two faces are alike";
  EXPECT_EQ(seen[1].first, none.first ^ 0xFFFFFFu) << "the first is focused";
  EXPECT_EQ(seen[1].firstNext, none.firstNext) << "dotted";
  EXPECT_EQ(seen[1].second, none.second);
  EXPECT_EQ(seen[2].first, none.first) << "the focus has moved on";
  EXPECT_EQ(seen[2].second, none.second ^ 0xFFFFFFu);
}

TEST_F(SkinMessageBoxTest, HeldButtonShowsPressedAndAReleaseOutsideEveryButtonSendsNothing) {
  std::vector<int> secondStates;
  BoxDriver driver(CurrentSkinBox);
  auto record = [&](HWND) { secondStates.push_back(SkinMessageBox::s_pBox.load()->m_pBtnSecond->GetState()); };
  driver.Run({Press(kFirstX, kButtonY), HeldMove(kEmptyX, kEmptyY), record, HeldMove(kSecondX, kButtonY), record,
              HeldMove(kEmptyX, kEmptyY), record, Release(kEmptyX, kEmptyY), Click(kFirstX, kButtonY)});
  EXPECT_EQ(ShowMessageBox2(driver.hwnd(), L"Lumenix", L"Quit?", L"Yes", L"No"), 1629);
  EXPECT_EQ(secondStates, (std::vector<int>{CommonCtrl::kStateNormal, CommonCtrl::kStatePressed,
                                            CommonCtrl::kStateNormal}));
}

TEST_F(SkinMessageBoxTest, OneButtonLayoutPlacesTheButtonAndHidesTheSecond) {
  RECT first{}, window{};
  bool secondVisible = true;
  BoxDriver driver(CurrentSkinBox);
  driver.Run({[&](HWND box) {
                SkinMessageBox* b = SkinMessageBox::s_pBox;
                first = b->m_pBtnFirst->GetRect().GetRect();
                secondVisible = b->m_pBtnSecond->IsVisible();
                GetWindowRect(box, &window);
              },
              Key(VK_ESCAPE, 0x1B)});
  ShowMessageBox(driver.hwnd(), L"Lumenix", L"Done.", L"OK");
  EXPECT_EQ(first.left, 190);
  EXPECT_EQ(first.right, 290);
  EXPECT_FALSE(secondVisible);
  EXPECT_EQ(window.right - window.left, 480);
  EXPECT_EQ(window.bottom - window.top, 225);
  EXPECT_EQ(window.left, (1280 - 480) / 2);
}

TEST_F(SkinMessageBoxTest, RefreshThreadPaintsTheBandsAndFollowsTheMouse) {
  // The close button's face at (8, 10) in its normal and hover bitmaps.
  auto facePixel = [](int id) {
    HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(id));
    std::vector<uint32_t> bits(17 * 21);
    GetBitmapBits(bitmap, static_cast<long>(bits.size() * 4), bits.data());
    DeleteObject(bitmap);
    return bits[10 * 17 + 8] & 0xFFFFFF;
  };
  const uint32_t normalFace = facePixel(179), hoverFace = facePixel(178);
  ASSERT_NE(normalFace, hoverFace);
  auto pixel = [](HWND box, int x, int y) {
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
    return x < width && y < height ? pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF : 0xFFFFFFFFu;
  };
  bool band = false, footer = false, normal = false, hover = false;
  BoxDriver driver(CurrentSkinBox);
  driver.Run({[&](HWND box) {
                band = WaitUntil([&] { return pixel(box, 2, 2) == ColorRefToPixel(0xB5474A); }, 3000);
                footer = pixel(box, 2, 220) == ColorRefToPixel(0xFDFBF7);
                normal = WaitUntil([&] { return pixel(box, 461 + 8, 10) == normalFace; }, 3000);
                InjectMouse(box, WM_MOUSEMOVE, kCloseX, kCloseY, 0);
              },
              [&](HWND box) {
                hover = WaitUntil([&] { return pixel(box, 461 + 8, 10) == hoverFace; }, 3000);
              },
              Key(VK_ESCAPE, 0x1B)});
  ShowMessageBox(driver.hwnd(), L"Lumenix", L"Hello", L"OK");
  EXPECT_TRUE(band);
  EXPECT_TRUE(footer);
  EXPECT_TRUE(normal);
  EXPECT_TRUE(hover);
}

// A box opened on another thread while one is up: each gets its own messages and answer.
// The main box is answered while the worker's box is open and is the one the
// process-wide pointer names; the worker's box is answered after.
TEST_F(SkinMessageBoxTest, BoxesOnTwoThreadsAnswerEachForItself) {
  const size_t threadsBefore = ThreadCount();
  std::atomic<bool> mainDone{false};
  // Set by the worker's driver once its box's modal loop runs; the box's fields are only
  // read on the main thread after that.
  std::atomic<bool> workerBoxOpen{false};
  int workerAnswer = 0;
  std::thread worker;
  HWND mainBox = nullptr;
  SkinMessageBox* mainObject = nullptr;
  BoxDriver driver(CurrentSkinBox);
  driver.Run({[&](HWND box) {
                mainBox = box;
                mainObject = SkinMessageBox::s_pBox;
                worker = std::thread([&] {
                  BoxDriver inner(CurrentSkinBox);
                  inner.Run({[&](HWND) {
                               workerBoxOpen = true;
                               WaitUntil([&] { return mainDone.load(); }, 5000);
                             },
                             Click(kFirstX, kButtonY)});
                  workerAnswer = ShowMessageBox2(inner.hwnd(), L"Worker", L"Restart?", L"Yes", L"No");
                });
                WaitUntil([&] { return workerBoxOpen.load(); }, 3000);
                EXPECT_NE(SkinMessageBox::s_pBox.load(), mainObject);
              },
              [&](HWND) { Click(kSecondX, kButtonY)(mainBox); }});
  const int mainAnswer = ShowMessageBox2(driver.hwnd(), L"Main", L"Quit?", L"Yes", L"No");
  mainDone = true;
  worker.join();
  EXPECT_FALSE(driver.timedOut());
  EXPECT_EQ(mainAnswer, 1630);
  EXPECT_EQ(workerAnswer, 1629);
  EXPECT_EQ(ThreadCount(), threadsBefore);
}

// Uninstall box: check box row (20, 98)-(480, 128), buttons at y 149-181.
constexpr int kCheckX = 250, kCheckY = 113, kOffRowY = 140;
constexpr int kUninstallFirstX = 320, kUninstallSecondX = 430, kUninstallButtonY = 165, kUninstallCloseX = 489;

TEST_F(SkinMessageBoxTest, UninstallBoxConfirmsOnlyWithItsConfirmButton) {
  const struct {
    const char* name;
    std::vector<BoxDriver::Step> steps;
    bool confirmed;
    bool removeConfig;
  } cases[] = {
      {"confirm", {Click(kUninstallFirstX, kUninstallButtonY)}, true, false},
      {"confirm with the box ticked", {Click(kCheckX, kCheckY), Click(kUninstallFirstX, kUninstallButtonY)}, true, true},
      {"ticked twice", {Click(kCheckX, kCheckY), Click(kCheckX, kCheckY), Click(kUninstallFirstX, kUninstallButtonY)},
       true, false},
      {"released off the row", {Press(kCheckX, kCheckY), Release(kCheckX, kOffRowY), Click(kUninstallFirstX, kUninstallButtonY)},
       true, false},
      {"cancel", {Click(kCheckX, kCheckY), Click(kUninstallSecondX, kUninstallButtonY)}, false, true},
      {"close button", {Click(kUninstallCloseX, kCloseY)}, false, false},
      {"Escape", {Key(VK_ESCAPE, 0x1B)}, false, false},
      {"Enter", {Key(VK_RETURN, L'\r')}, false, false},
      {"close message", {Click(kCheckX, kCheckY), CloseMessage()}, false, true},
  };
  WarmUpStockObjects();
  for (const auto& c : cases) {
    const size_t threadsBefore = ThreadCount();
    const int objectsBefore = GetGdiObjectCount();
    BoxDriver driver(CurrentUninstallBox);
    driver.Run(c.steps);
    bool removeConfig = !c.removeConfig;
    const bool confirmed = ShowUninstallMessageBox(driver.hwnd(), removeConfig);
    EXPECT_FALSE(driver.timedOut()) << c.name;
    EXPECT_EQ(confirmed, c.confirmed) << c.name;
    EXPECT_EQ(removeConfig, c.removeConfig) << c.name;
    EXPECT_EQ(UninstallMessageBox::s_pBox.load(), nullptr) << c.name;
    EXPECT_EQ(ThreadCount(), threadsBefore) << c.name << ": a refresh thread outlived its box";
    EXPECT_EQ(GetGdiObjectCount(), objectsBefore) << c.name << ": a font or bitmap outlived its box";
  }
}

// A question that wraps (the Hungarian one) gets its lines: the box grows by as much,
// everything under the question moves down with it, the grown box is painted to its bottom
// and its confirm button answers where it is drawn.
TEST_F(SkinMessageBoxTest, UninstallBoxGrowsForAQuestionThatWraps) {
  TempHome home;  // the language choice reads a file in the Documents folder, which it makes when missing
  ResetUiTextForTesting();
  InitUiLanguage(L"Tarvex Lumenix", 0x040E);
  RECT window{}, question{}, first{};
  bool bottomPainted = false;
  BoxDriver driver(CurrentUninstallBox);
  driver.Run({[&](HWND box) {
                UninstallMessageBox* b = UninstallMessageBox::s_pBox;
                GetWindowRect(box, &window);
                question = b->m_pStaticQuestion->GetRect().GetRect();
                first = b->m_pBtnFirst->GetRect().GetRect();
                bottomPainted = WaitUntil(
                    [&] {
                      int width = 0, height = 0;
                      const std::vector<uint32_t> pixels = GetWindowPixels(box, &width, &height);
                      return height > 2 &&
                             (pixels[static_cast<size_t>(height - 2) * width + 2] & 0xFFFFFF) == ColorRefToPixel(0xF5F3F2);
                    },
                    3000);
              },
              [&](HWND box) { Click((first.left + first.right) / 2, (first.top + first.bottom) / 2)(box); }});
  bool removeConfig = true;
  EXPECT_TRUE(ShowUninstallMessageBox(driver.hwnd(), removeConfig));
  EXPECT_FALSE(driver.timedOut());
  const int grown = window.bottom - window.top - UninstallMessageBox::kDesignHeight;
  EXPECT_GT(grown, 0);
  EXPECT_EQ(question.bottom - question.top, 30 + grown);
  EXPECT_EQ(first.top, 36 + 113 + grown);
  EXPECT_TRUE(bottomPainted);
  ResetUiTextForTesting();
}

// Under a real X server (Xvfb in CI; skipped without a display): the refresh thread's
// painting reaches the screen and a click answers.
TEST(SkinMessageBoxX11Test, BoxShowsAndAnswersOnX11) {
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("no X display");
  SetScreenDpi(96);
  uint32_t shown = 0;
  bool band = false;
  BoxDriver driver(CurrentSkinBox);
  driver.Run({[&](HWND box) {
                band = WaitUntil([&] { return ReadShownPixel(box, 2, 2, &shown) && shown == 0x4A47B5; }, 30000);
              },
              Click(kFirstX, kButtonY)});
  EXPECT_EQ(ShowMessageBox2(driver.hwnd(), L"Lumenix", L"安装 Lumenix?", L"Yes", L"No"), 1629);
  EXPECT_FALSE(driver.timedOut());
  EXPECT_TRUE(band) << std::hex << shown;
  SetScreenDpi(0);
}

}  // namespace
