// The skinned dialog base on the in-memory backend: the end-flag table, capture versus
// caption drag, DPI scaling, centring and the solid fill.
#include "setup/toolkit/common_dlg.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

// A dialog whose steps run from posted messages, so each injected event is handled
// before the next one is routed.
class TestDlg : public CommonDlg {
 public:
  std::function<void(TestDlg&)> onInit;
  std::function<void(TestDlg&, int step)> onStep;
  LRESULT pressTaken = 0;
  std::vector<int> commands;

  int OnInitDialog(HWND hwnd) override {
    CommonDlg::OnInitDialog(hwnd);
    if (onInit) onInit(*this);
    return 1;
  }
  // Runs the step posted as WM_APP + n. A press is answered with pressTaken, which decides whether
  // the base class captures the pointer or drags the window.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM) override {
    if (message >= WM_APP && message < WM_APP + 100 && onStep) onStep(*this, static_cast<int>(message - WM_APP));
    if (message == WM_LBUTTONDOWN) return pressTaken;
    return 0;
  }
  // Records each command id. Id 999 ends with 77, which is distinct from the 0 the base class
  // returns when it ends the dialog itself.
  int OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    if (LOWORD(wParam) == 999) EndDialog(m_hWnd, 77);
    return 1;
  }
  void Step(int n) { PostMessageW(m_hWnd, WM_APP + n, 0, 0); }
};

// DialogBoxParamW needs a plain procedure, so this global forwards messages to the dialog that is
// currently running.
TestDlg* g_dialog = nullptr;
INT_PTR Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return g_dialog ? g_dialog->DialogProc(hwnd, message, wParam, lParam) : 0;
}
INT_PTR RunDialog(TestDlg& dialog) {
  g_dialog = &dialog;
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(130), nullptr, Proc, 0);
  g_dialog = nullptr;
  return result;
}

class CommonDlgTest : public ::testing::Test {
 protected:
  // A fixed 1280x1024 screen makes the centring numbers predictable. DPI 0 is set again in
  // TearDown so a scaled case does not leak.
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetMemoryScreenSize(1280, 1024);
    SetScreenDpi(0);
  }
  void TearDown() override { SetScreenDpi(0); }
};

// Flag bit 2 lets IDOK end the dialog and bit 1 lets IDCANCEL; an ending id returns 0 and never
// reaches OnCommand. Otherwise the 999 posted after it ends with 77. For example, flags 1 with
// IDOK gives 77, and the id is seen.
TEST_F(CommonDlgTest, EndFlagsDecideWhetherOkAndCancelEndTheDialog) {
  for (int flags = 0; flags <= 3; ++flags) {
    for (int id : {IDOK, IDCANCEL}) {
      TestDlg dialog;
      dialog.m_nEndFlags = flags;
      dialog.onInit = [id](TestDlg& d) {
        PostMessageW(d.m_hWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
        PostMessageW(d.m_hWnd, WM_COMMAND, 999, 0);  // ends the dialog when the id did not
      };
      const bool ends = (id == IDOK && (flags & 2)) || (id == IDCANCEL && (flags & 1));
      const INT_PTR result = RunDialog(dialog);
      EXPECT_EQ(result, ends ? 0 : 77) << "flags " << flags << " id " << id;
      const bool seen = std::find(dialog.commands.begin(), dialog.commands.end(), id) != dialog.commands.end();
      EXPECT_EQ(seen, !ends) << "flags " << flags << " id " << id;
    }
  }
}

// A press the control takes captures the pointer for the dialog, and the window stays put. An
// untaken press drags instead, without capture: moving from (100,100) to (130,120) moves the
// window by 30 and 20. No capture remains in either case.
TEST_F(CommonDlgTest, APressTakenByAControlCapturesAndAnyOtherDragsTheWindow) {
  for (bool taken : {true, false}) {
    TestDlg dialog;
    dialog.pressTaken = taken ? 1 : 0;
    RECT before{}, after{};
    // Non-null sentinels, so a step that never runs cannot pass as a null capture.
    HWND capturedWhilePressed = reinterpret_cast<HWND>(1);
    HWND capturedAfter = reinterpret_cast<HWND>(1);
    dialog.onInit = [](TestDlg& d) { d.Step(1); };
    dialog.onStep = [&](TestDlg& d, int step) {
      switch (step) {
        case 1:
          GetWindowRect(d.m_hWnd, &before);
          InjectMouse(d.m_hWnd, WM_LBUTTONDOWN, 100, 100, MK_LBUTTON);
          d.Step(2);
          break;
        case 2:
          capturedWhilePressed = GetCapture();
          InjectMouse(d.m_hWnd, WM_MOUSEMOVE, 130, 120, MK_LBUTTON);
          d.Step(3);
          break;
        case 3:
          // The window may have moved: release where the pointer now is.
          InjectMouse(d.m_hWnd, WM_LBUTTONUP, taken ? 130 : 100, taken ? 120 : 100, 0);
          d.Step(4);
          break;
        case 4:
          capturedAfter = GetCapture();
          GetWindowRect(d.m_hWnd, &after);
          EndDialog(d.m_hWnd, 0);
          break;
      }
    };
    RunDialog(dialog);
    if (taken) {
      EXPECT_EQ(capturedWhilePressed, dialog.m_hWnd);
      EXPECT_EQ(after.left, before.left);
      EXPECT_EQ(after.top, before.top);
    } else {
      EXPECT_EQ(capturedWhilePressed, nullptr);
      EXPECT_EQ(after.left, before.left + 30);
      EXPECT_EQ(after.top, before.top + 20);
    }
    EXPECT_EQ(capturedAfter, nullptr) << taken;
  }
}

// Fixed sizes scale by dpi/96 and truncate toward zero: 622 × 1.25 = 777.5 gives 777, 405 × 1.5 =
// 607.5 gives 607, and Scale(-3) at 144 gives -4.5, so -4. The window is centred at ((1280 - w) /
// 2, (1024 - h) / 2).
TEST_F(CommonDlgTest, ScaleAndCentringFollowTheDpi) {
  struct Case {
    int dpi, width, height, minusThree;
  } cases[] = {{96, 622, 405, -3}, {120, 777, 506, -3}, {144, 933, 607, -4}};
  for (const auto& c : cases) {
    SetScreenDpi(c.dpi);
    TestDlg dialog;
    dialog.m_bFixedSize = 1;
    dialog.m_nWidth = 622;
    dialog.m_nHeight = 405;
    RECT rect{};
    int scaled = 0;
    dialog.onInit = [&](TestDlg& d) {
      GetWindowRect(d.m_hWnd, &rect);
      scaled = d.Scale(-3);
      EndDialog(d.m_hWnd, 0);
    };
    RunDialog(dialog);
    EXPECT_EQ(dialog.GetDpi(), c.dpi);
    EXPECT_EQ(scaled, c.minusThree) << c.dpi;
    EXPECT_EQ(rect.right - rect.left, c.width) << c.dpi;
    EXPECT_EQ(rect.bottom - rect.top, c.height) << c.dpi;
    EXPECT_EQ(rect.left, (1280 - c.width) / 2) << c.dpi;
    EXPECT_EQ(rect.top, (1024 - c.height) / 2) << c.dpi;
  }
}

// FillSolid takes a COLORREF, where 0x0000FF is red, while the backend's pixels read as 0xRRGGBB,
// hence 0xFF0000. Rows are 622 pixels wide and the rect's right and bottom are exclusive: (39,29)
// is filled and (40,29) stays white.
TEST_F(CommonDlgTest, FillSolidPaintsTheColourRefAndSendCloseCancels) {
  TestDlg dialog;
  std::vector<uint32_t> pixels;
  dialog.onInit = [&](TestDlg& d) {
    HDC dc = GetDC(d.m_hWnd);
    RECT r{0, 0, 40, 30};
    EXPECT_TRUE(d.FillSolid(dc, &r, 0x0000FF));
    ReleaseDC(d.m_hWnd, dc);
    int w = 0;
    pixels = GetWindowPixels(d.m_hWnd, &w, nullptr);
    d.Step(1);
  };
  // An unhandled WM_CLOSE becomes Cancel, which the default end flags end.
  dialog.onStep = [](TestDlg& d, int) { d.SendClose(); };
  EXPECT_EQ(RunDialog(dialog), 0);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[0], 0xFF0000u);
  EXPECT_EQ(pixels[29 * 622 + 39], 0xFF0000u);
  EXPECT_EQ(pixels[29 * 622 + 40], 0xFFFFFFu);
}

}  // namespace
