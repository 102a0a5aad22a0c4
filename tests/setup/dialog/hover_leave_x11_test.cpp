// The setup dialog's buttons give up their hover look once the pointer is no longer theirs:
// when it leaves the dialog (over its top edge too) and when a modal box opened over the
// dialog takes it. Real pointer events on an X server of the test's own (Xvfb and XTEST;
// skipped without them), and the pixels the server shows.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/toolkit/skin_message_box.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/all_of.h"
#include "tests/support/folder_browser_driver.h"
#include "tests/support/x_test_input.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

// The Install button's fill, normal and under the pointer, as the X server shows it.
constexpr uint32_t kInstallNormal = 0x1B89F4;  // 27, 137, 244
constexpr uint32_t kInstallHover = 0x3FA0FF;   // 63, 160, 255

// The install flow's first step and no more: the path in the field is checked, and one that
// cannot be installed to is refused with the skinned box.
class ValidatingInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg& dialog) override { return dialog.ValidateInstall() ? 1 : 0; }
};

// The skinned box that is up, as the dialog's thread sees it: its window and the screen point
// of its first button (none when no box is shown). A timer of the dialog's thread, which keeps
// ticking inside the box's modal loop, publishes it for the user's thread.
struct ShownBox {
  HWND hwnd = nullptr;
  POINT button{};
};
std::mutex g_boxMutex;
ShownBox g_box;

void WatchBox(HWND, UINT, UINT_PTR, DWORD) {
  ShownBox now;
  SkinMessageBox* box = SkinMessageBox::s_pBox;
  if (box && box->m_hWnd && box->m_pBtnFirst && IsWindowVisible(box->m_hWnd)) {
    const RECT r = box->m_pBtnFirst->GetRect().GetRect();
    now.hwnd = box->m_hWnd;
    now.button = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(box->m_hWnd, &now.button);
  }
  std::lock_guard<std::mutex> lock(g_boxMutex);
  g_box = now;
}

ShownBox CurrentBox() {
  std::lock_guard<std::mutex> lock(g_boxMutex);
  return g_box;
}

// A pixel of a control that its hover look changes: where, in the dialog's coordinates, and
// its colour in either look.
struct Look {
  POINT at{};
  uint32_t normal = 0, hover = 0;
};

class HoverLeaveX11Test : public X11DialogTest {
 protected:
  std::unique_ptr<IInstallPress> MakeInstallPress() override { return std::make_unique<ValidatingInstallPress>(); }
  void SetUp() override {
    X11DialogTest::SetUp();
    if (hwnd_) SetTimer(hwnd_, kWatchTimer, 10, &WatchBox);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) KillTimer(hwnd_, kWatchTimer);
    X11DialogTest::TearDown();
  }

  // Runs the user's steps on a thread of their own while this thread serves the dialog.
  void AsTheUser(const std::function<void()>& steps) {
    std::atomic<bool> finished{false};
    std::thread user([&] {
      steps();
      // After a failed step no box is left up, so the dialog's thread comes back.
      FolderBrowserDriver(input_).CloseEveryBox();
      FolderBrowserDriver::Until(
          [&] {
            if (!CurrentBox().hwnd) return true;
            input_.Press(XTestInput::Key::Escape);
            return FolderBrowserDriver::Until([] { return !CurrentBox().hwnd; }, 2000);
          },
          20000);
      finished = true;
    });
    Pump([&] { return finished.load(); }, 600000);
    user.join();
  }

  static bool Until(const std::function<bool()>& done) { return FolderBrowserDriver::Until(done); }

  // The dialog is on the server, its page painted, and the pointer off it.
  bool DialogShown() {
    input_.MoveTo(2, 2);
    return Until([&] {
      uint32_t pixel = 0xFFFFFF;
      return ReadShownPixel(hwnd_, 300, 200, &pixel) && pixel != 0xFFFFFF;
    });
  }

  // The dialog's own pixels (the layer's copy, what the server is given) in a control's rectangle.
  std::vector<uint32_t> Pixels(const RECT& r) {
    int width = 0, height = 0;
    const std::vector<uint32_t> all = GetWindowPixels(hwnd_, &width, &height);
    std::vector<uint32_t> block;
    for (int y = r.top; y < r.bottom && y < height; ++y) {
      for (int x = r.left; x < r.right && x < width; ++x) block.push_back(all[static_cast<size_t>(y) * width + x]);
    }
    return block;
  }
  uint32_t Own(POINT p) {
    const std::vector<uint32_t> one = Pixels(RECT{p.x, p.y, p.x + 1, p.y + 1});
    return one.empty() ? 0xFFFFFFFF : one[0];
  }
  bool Shows(POINT p, uint32_t colour) {
    uint32_t pixel = 0;
    return ReadShownPixel(hwnd_, p.x, p.y, &pixel) && pixel == colour;
  }
  POINT ScreenCentre(CommonCtrl* control) { return setup_dlg_fixture::ScreenCentre(hwnd_, control); }

  // The control's pixels in a frame composed once it has the state (painted here: the page
  // is painted from any thread, one painter at a time).
  bool FrameIn(CommonCtrl* control, int32_t state, std::vector<uint32_t>* pixels) {
    if (!Until([&] { return control->GetState() == state; })) return false;
    dialog_->OnPaint();
    *pixels = Pixels(control->GetRect().GetRect());
    return control->GetState() == state;
  }

  // Moves the pointer onto the control and finds a pixel its hover look changes (for Install,
  // one of its fill), shown by the server; the pointer stays there.
  bool Hover(CommonCtrl* control, Look* look, bool installFill = false) {
    const RECT r = control->GetRect().GetRect();
    const int width = r.right - r.left;
    std::vector<uint32_t> normal, hover;
    if (!FrameIn(control, CommonCtrl::kStateNormal, &normal)) return false;
    const POINT centre = ScreenCentre(control);
    input_.MoveTo(centre.x, centre.y);
    if (!FrameIn(control, CommonCtrl::kStateHover, &hover)) return false;
    for (size_t i = 0; i < normal.size() && i < hover.size(); ++i) {
      if (normal[i] == hover[i]) continue;
      if (installFill && (normal[i] != kInstallNormal || hover[i] != kInstallHover)) continue;
      look->at = POINT{r.left + static_cast<int>(i) % width, r.top + static_cast<int>(i) / width};
      look->normal = normal[i];
      look->hover = hover[i];
      return Until([&] { return Shows(look->at, look->hover); });
    }
    return false;
  }

  static constexpr UINT_PTR kWatchTimer = 0x4C56;
};

// The pointer goes from a button straight out of the dialog, so the dialog sees no move off
// the button: Install to a corner of the screen, the close button up over the top edge.
TEST_F(HoverLeaveX11Test, APointerLeavingTheDialogEndsAButtonsHover) {
  SetupDlg& d = *dialog_;
  RECT window{};
  GetWindowRect(hwnd_, &window);
  const struct {
    const char* name;
    CommonCtrl* control;
    bool installFill;
    POINT to;
  } cases[] = {
      {"Install", d.m_pBtnInstall, true, POINT{2, 2}},
      {"close", d.m_pBtnClose, false, POINT{ScreenCentre(d.m_pBtnClose).x, window.top - 3}},
  };
  ASSERT_GT(window.top, 3);
  AsTheUser([&] {
    if (!DialogShown()) return ADD_FAILURE() << "the dialog is not shown";
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      Look look;
      if (!Hover(c.control, &look, c.installFill)) {
        ADD_FAILURE() << "no hover look";
        continue;
      }
      if (c.installFill) {
        EXPECT_EQ(look.normal, kInstallNormal);
      }
      input_.MoveTo(c.to.x, c.to.y);
      EXPECT_TRUE(Until([&] { return Shows(look.at, look.normal); })) << std::hex << look.normal;
      EXPECT_EQ(c.control->GetState(), CommonCtrl::kStateNormal);
    }
  });
}

// Install clicked with a path that cannot be installed to: the box that refuses it opens over
// the dialog with the pointer still on the button, which is drawn normal from then on; the box
// answered (the pointer on its button), Install is still drawn normal.
TEST_F(HoverLeaveX11Test, TheRefusedPathsBoxEndsTheInstallButtonsHover) {
  SetupDlg& d = *dialog_;
  SetWindowTextW(d.m_hEditPath, L"not/absolute");
  AsTheUser([&] {
    if (!DialogShown()) return ADD_FAILURE() << "the dialog is not shown";
    Look look;
    if (!Hover(d.m_pBtnInstall, &look, true)) return ADD_FAILURE() << "no hover look";
    EXPECT_EQ(look.normal, kInstallNormal);
    const POINT install = ScreenCentre(d.m_pBtnInstall);
    input_.Click(install.x, install.y);
    if (!Until([&] { return CurrentBox().hwnd != nullptr; })) return ADD_FAILURE() << "no box";
    EXPECT_FALSE(IsWindowEnabled(hwnd_));
    EXPECT_TRUE(Until([&] { return Own(look.at) == look.normal; })) << "hover under the box";
    // The box is on the server, its button drawn there as the box holds it, before the
    // pointer goes to it: a click ahead of that falls on the dialog below.
    const ShownBox box = CurrentBox();
    EXPECT_TRUE(Until([&] {
      RECT at{};
      GetWindowRect(box.hwnd, &at);
      const int x = box.button.x - at.left, y = box.button.y - at.top;
      int width = 0, height = 0;
      const std::vector<uint32_t> own = GetWindowPixels(box.hwnd, &width, &height);
      uint32_t pixel = 0;
      return x >= 0 && y >= 0 && x < width && y < height && ReadShownPixel(box.hwnd, x, y, &pixel) &&
             pixel == (own[static_cast<size_t>(y) * width + x] & 0xFFFFFF);
    })) << "the box is not shown";
    const POINT ok = box.button;
    input_.Click(ok.x, ok.y);
    const testsupport::AllOf answered{{"the box has closed", [] { return CurrentBox().hwnd == nullptr; }},
                                      {"the dialog is enabled again", [&] { return IsWindowEnabled(hwnd_) != 0; }}};
    EXPECT_TRUE(Until(answered)) << answered.Missing();
    EXPECT_TRUE(Until([&] { return Shows(look.at, look.normal); })) << "hover after the box";
    EXPECT_EQ(d.m_pBtnInstall->GetState(), CommonCtrl::kStateNormal);
  });
}

// The folder button opens the browser with the pointer on it: the button is drawn normal while
// the browser is up and after it is cancelled (the pointer on the browser's button).
TEST_F(HoverLeaveX11Test, TheFolderBrowserEndsTheFolderButtonsHover) {
  SetupDlg& d = *dialog_;
  AsTheUser([&] {
    if (!DialogShown()) return ADD_FAILURE() << "the dialog is not shown";
    FolderBrowserDriver driver(input_);
    const POINT custom = ScreenCentre(d.m_pChkOptions);
    input_.Click(custom.x, custom.y);
    if (!Until([&] { return d.m_pBtnBrowse->IsVisible(); })) return ADD_FAILURE() << "no options panel";
    // The panel grows the window: the button is on the server before the pointer goes there.
    const RECT r = d.m_pBtnBrowse->GetRect().GetRect();
    const POINT inside{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (!Until([&] {
          uint32_t pixel = 0;
          return ReadShownPixel(hwnd_, inside.x, inside.y, &pixel);
        })) {
      return ADD_FAILURE() << "the options panel is not shown";
    }
    input_.MoveTo(2, 2);
    Look look;
    if (!Hover(d.m_pBtnBrowse, &look)) return ADD_FAILURE() << "no hover look";
    const POINT button = ScreenCentre(d.m_pBtnBrowse);
    input_.Click(button.x, button.y);
    if (!driver.WaitForBox()) return ADD_FAILURE() << "no folder browser";
    EXPECT_TRUE(Until([&] { return Own(look.at) == look.normal; })) << "hover under the browser";
    driver.ClickPart(IDCANCEL);
    const testsupport::AllOf cancelled{{"the folder browser has closed", [] { return !FolderBrowserDriver::Box(); }},
                                       {"the dialog is enabled again", [&] { return IsWindowEnabled(hwnd_) != 0; }}};
    EXPECT_TRUE(Until(cancelled)) << cancelled.Missing();
    EXPECT_TRUE(Until([&] { return Shows(look.at, look.normal); })) << "hover after the browser";
    EXPECT_EQ(d.m_pBtnBrowse->GetState(), CommonCtrl::kStateNormal);
  });
}

}  // namespace
