// The dialog's drop shadow on the in-memory backend: the image's alpha at the window's edge,
// corner and inside, and the shadow window following the parent's moves, showing and hiding.
#include <gtest/gtest.h>

#include "setup/toolkit/window_shadow.h"

#include <cstdlib>
#include <memory>

#include "platform/system.h"
#include "setup/dialog/setup_dlg.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/temp_home.h"

using namespace platform;

namespace {

class WindowShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    CWindowShadow::InitShadowClass(nullptr);
    RegisterWindowClass(L"ShadowParentTest", DefWindowProcW);
    parent_ = CreateWindowExW(0, L"ShadowParentTest", L"", WS_POPUP, 100, 80, 200, 120, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
  }
  static RECT RectOf(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return r;
  }
  HWND parent_ = nullptr;
};

TEST_F(WindowShadowTest, ImageFadesOutsideTheWindowAndIsClearUnderIt) {
  EXPECT_EQ(CWindowShadow::PreMultiply(0x323232, 30), 0x050505u);
  ShowWindow(parent_, SW_SHOW);
  CWindowShadow shadow;
  ASSERT_TRUE(shadow.Create(parent_, 1));
  int w = 0, h = 0;
  const std::vector<uint32_t> pixels = GetWindowPixels(shadow.ShadowWindow(), &w, &h);
  ASSERT_EQ(w, 260);
  ASSERT_EQ(h, 180);
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * w + x]; };
  const int mid = 30 + 60;
  struct Case {
    int x, y;
    uint32_t alpha;
  } cases[] = {
      {29, mid, 29},      // one pixel left of the window: 30 x (1 - 1/31)
      {15, mid, 15},      // 15 pixels out: 15.48 truncated
      {0, mid, 0},        // at the shadow's full reach
      {259, mid, 0},      // likewise on the right
      {130, 15, 15},      // above the top edge
      {130, 179, 0},      // the bottom row
      {15, 15, 9},        // the corner is rounded: 21.2 pixels from the window's corner
      {30, mid, 0},       // the window covers the rest
      {130, mid, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(at(c.x, c.y) >> 24, c.alpha) << c.x << "," << c.y;
  }
  EXPECT_EQ(at(29, mid), 0x1D050505u);
}

TEST_F(WindowShadowTest, FollowsTheParentsMovesShowingAndHiding) {
  ShowWindow(parent_, SW_SHOW);
  CWindowShadow shadow;
  ASSERT_TRUE(shadow.Create(parent_, 1));
  EXPECT_FALSE(shadow.Create(parent_, 1));  // only the first call acts
  HWND window = shadow.ShadowWindow();
  ASSERT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(GetWindow(window, GW_OWNER), parent_);
  EXPECT_TRUE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED);
  RECT r = RectOf(window);
  EXPECT_EQ(r.left, 70);
  EXPECT_EQ(r.top, 50);
  EXPECT_EQ(r.right, 330);
  EXPECT_EQ(r.bottom, 230);

  SetWindowPos(parent_, nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  r = RectOf(window);
  EXPECT_EQ(r.left, 270);
  EXPECT_EQ(r.top, 170);
  EXPECT_EQ(r.right - r.left, 260);

  ShowWindow(parent_, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(window));
  SetWindowPos(parent_, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(parent_, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(window));
  r = RectOf(window);
  EXPECT_EQ(r.left, -20);
  EXPECT_EQ(r.top, -10);

  // A new size is drawn at the parent's next paint.
  SetWindowPos(parent_, nullptr, 0, 0, 100, 50, SWP_NOMOVE | SWP_NOZORDER);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  r = RectOf(window);
  EXPECT_EQ(r.right - r.left, 160);
  EXPECT_EQ(r.bottom - r.top, 110);

  DestroyWindow(parent_);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowShadowTest, MinimisingHidesAndTheNextSizeShowsAgain) {
  ShowWindow(parent_, SW_SHOW);
  CWindowShadow shadow;
  ASSERT_TRUE(shadow.Create(parent_, 1));
  HWND window = shadow.ShadowWindow();
  for (WPARAM kind : {SIZE_MINIMIZED, SIZE_MAXIMIZED}) {
    SendMessageW(parent_, WM_SIZE, kind, MAKELPARAM(200, 120));
    EXPECT_FALSE(IsWindowVisible(window)) << kind;
    SendMessageW(parent_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 120));
    EXPECT_TRUE(IsWindowVisible(window)) << kind;
    EXPECT_EQ(RectOf(window).left, 70);
  }
}

TEST_F(WindowShadowTest, ASecondShadowOnTheSameParentIsNotMade) {
  ShowWindow(parent_, SW_SHOW);
  CWindowShadow first, second;
  ASSERT_TRUE(first.Create(parent_, 1));
  EXPECT_FALSE(second.Create(parent_, 1));
  // The parent still answers its messages through one subclassing.
  SetWindowPos(parent_, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(RectOf(first.ShadowWindow()).left, -25);
}

// The program's dialog window (its own procedure and holder), with the shadow that
// procedure attaches; null when the window was not made.
HWND OpenProgramDialog() {
  setup_dlg_fixture::ResetDialogGlobals();
  SetSystemDefaultLangIDOverride(0x0409);
  SetSetupDlgTuning(setup_dlg_fixture::FastTuning(1, 20));
  ResetDialogShadowForTesting();
  CreateSetupDialog();
  return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, SetupDialogProc, 0);
}

void CloseProgramDialog(HWND hwnd) {
  SetupDlg* dialog = GetSetupDialog();
  if (dialog) dialog->StopWorkerThreads();
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  ReleaseSetupDialog();  // deletes the dialog
  ResetDialogShadowForTesting();
  SetSetupDlgTuning(SetupDlgTuning());
  SetSystemDefaultLangIDOverride(0);
  setup_dlg_fixture::ResetDialogGlobals();
}

// The shadow the dialog procedure attaches follows the dialog: its moves, its growth when
// the options open, its hiding, and it goes with the dialog's window.
TEST_F(WindowShadowTest, TheSetupDialogsShadowFollowsTheDialog) {
  TempHome home;
  LoopbackStats stats;
  HWND hwnd = OpenProgramDialog();
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  HWND shadow = FindWindowW(L"TarvexShadowWnd", nullptr);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(GetWindow(shadow, GW_OWNER), hwnd);
  auto around = [&](const char* when) {
    SCOPED_TRACE(when);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const RECT d = RectOf(hwnd), s = RectOf(shadow);
    EXPECT_TRUE(IsWindowVisible(shadow));
    EXPECT_EQ(s.left, d.left - 30);
    EXPECT_EQ(s.top, d.top - 30);
    EXPECT_EQ(s.right, d.right + 30);
    EXPECT_EQ(s.bottom, d.bottom + 30);
  };
  around("shown");
  SetWindowPos(hwnd, nullptr, 40, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  around("moved");
  GetSetupDialog()->ShowOptions(true);
  EXPECT_EQ(RectOf(hwnd).bottom - RectOf(hwnd).top, 405 + 175);
  around("grown");
  ShowWindow(hwnd, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(shadow));
  CloseProgramDialog(hwnd);
  EXPECT_FALSE(IsWindow(shadow));
}

// On X11 without a compositing manager (as under Xvfb) windows show no per-pixel alpha: no
// shadow window is made and the dialog's window procedure stays as it was.
TEST(WindowShadowX11, WithoutLayeredWindowsNoShadowAndNoSubclassing) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return SkipForWantOf("no display");
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the display does not open");
  if (IsLayeredWindowSupported()) GTEST_SKIP() << "a compositing manager runs";
  TempHome home;
  LoopbackStats stats;
  CWindowShadow::InitShadowClass(nullptr);
  // The procedure a window of the same template has without any shadow.
  HWND plain = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(130), nullptr,
                                  [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return 0; }, 0);
  ASSERT_NE(plain, nullptr);
  const intptr_t dialogProc = GetWindowLongPtrW(plain, GWL_WNDPROC);
  DestroyWindow(plain);

  HWND hwnd = OpenProgramDialog();
  ASSERT_NE(hwnd, nullptr);
  ShowWindow(hwnd, SW_SHOW);
  EXPECT_EQ(FindWindowW(L"TarvexShadowWnd", nullptr), nullptr);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_WNDPROC), dialogProc);
  CWindowShadow another;
  EXPECT_FALSE(another.Create(hwnd, 1));
  EXPECT_FALSE(another.IsCreated());
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_WNDPROC), dialogProc);
  CloseProgramDialog(hwnd);
}

}  // namespace
