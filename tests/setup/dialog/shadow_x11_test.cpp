// The setup dialog's shadow under a compositing window manager (metacity compositing the screen
// itself, and openbox beside xcompmgr) on an X server of the test's own (Xvfb; skipped without
// it or the managers): the shadow is only seen with the dialog, directly below it in the
// server's stacking order, whatever the manager does to the dialog. Read as another client
// reads it: the root's children (XQueryTree) and the shadow's map state, after another
// program's window is brought to the front over the dialog and the dialog back over it, while a
// box is up over it, after the
// manager minimises the dialog and brings it back, and after a switch to another workspace and
// back. In front of another program's grey window the shadow is drawn once: the screen shows
// the shadow's own pixels over the grey, and no shadow of the manager's beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "platform/system.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/skin_message_box.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/setup/dialog/x11_dialog_fixture.h"
#include "tests/support/compositing_manager.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/temp_home.h"
#include "tests/support/window_manager.h"
// After the rest, whose names Xlib's macros (None, Above) would take.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/x11_client.h"

using namespace platform;
using namespace setup_dlg_fixture;

namespace {

enum class Happening { AnotherProgramInFront, BoxOnTop, MinimisedAndBack, OtherWorkspaceAndBack, DrawnOverAnotherProgram };

struct Scene {
  WindowManager::Kind manager;
  Happening happening;
};
void PrintTo(const Scene& scene, std::ostream* out) {
  *out << WindowManager::Name(scene.manager) << ", happening " << static_cast<int>(scene.happening);
}

// Install does nothing in these tests.
class IdleInstallPress : public IInstallPress {
 public:
  int OnInstallPress(SetupDlg&) override { return 0; }
};

// The server's stacking as a client of its own reads it (one per thread that reads).
class Stacking {
 public:
  Stacking() : d_(XOpenDisplay(nullptr)) {}
  ~Stacking() {
    if (d_) XCloseDisplay(d_);
  }
  Stacking(const Stacking&) = delete;
  Stacking& operator=(const Stacking&) = delete;
  bool Ok() const { return d_ != nullptr; }
  Display* display() const { return d_; }

  // The root's children, bottom first.
  std::vector<::Window> Children() {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> all;
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count)) all.assign(children, children + count);
    if (children) XFree(children);
    return all;
  }
  // The child of the root that holds the window (the manager's frame around it); 0 when gone.
  ::Window TopOf(::Window window) {
    for (int depth = 0; window && depth < 8; ++depth) {
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(d_, window, &root, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == root) return window;
      window = parent;
    }
    return 0;
  }
  // A pixel of the screen as the compositing manager shows it (0xRRGGBB).
  uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(d_, DefaultRootWindow(d_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  bool Viewable(::Window window) {
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(d_, window, &attributes) && attributes.map_state == IsViewable;
  }
  // Whether a's top-level window lies above b's.
  bool InFrontOf(::Window a, ::Window b) {
    const ::Window topA = TopOf(a), topB = TopOf(b);
    const std::vector<::Window> all = Children();
    int at = -1, bt = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      if (all[i] == topA) at = i;
      if (all[i] == topB) bt = i;
    }
    return at >= 0 && bt >= 0 && at > bt;
  }
  // The shadow is seen, directly below the dialog's top-level window.
  bool RightBelow(::Window shadow, ::Window dialog) {
    if (!Viewable(shadow) || !Viewable(dialog)) return false;
    const ::Window top = TopOf(dialog);
    const std::vector<::Window> all = Children();
    for (size_t i = 1; i < all.size(); ++i) {
      if (all[i] == top) return all[i - 1] == shadow;
    }
    return false;
  }
  // The viewable part of the stacking, top first, with the windows named.
  std::string Describe(const std::vector<std::pair<::Window, const char*>>& named) {
    std::vector<std::pair<::Window, std::string>> tops;
    for (const auto& [window, name] : named) tops.emplace_back(TopOf(window), name);
    std::ostringstream out;
    const std::vector<::Window> all = Children();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (!Viewable(*it)) continue;
      std::string name;
      for (const auto& [top, n] : tops) {
        if (top == *it) name = n;
      }
      out << (name.empty() ? "other" : name) << "(" << std::hex << *it << std::dec << ") ";
    }
    return out.str();
  }
  // A request to the window manager about a window, as a pager or a program sends it (EWMH).
  void AskManager(::Window window, const char* message, long first, long second = 0) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d_, message, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = second;
    XSendEvent(d_, DefaultRootWindow(d_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d_);
  }
  // Brings a window to the front as a pager does (source 2), which every manager obeys.
  void Activate(::Window window) { AskManager(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }
  void Minimise(::Window window) {
    XIconifyWindow(d_, window, DefaultScreen(d_));
    XFlush(d_);
  }
  void SwitchWorkspace(long to) { AskManager(DefaultRootWindow(d_), "_NET_CURRENT_DESKTOP", to, CurrentTime); }
  long Workspaces() {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long count = 0;
    if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_NUMBER_OF_DESKTOPS", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        items == 1 && format == 32) {
      count = *reinterpret_cast<long*>(data);
    }
    if (data) XFree(data);
    return count;
  }

 private:
  Display* d_;
};

// Waits for a condition of the server's, bounded by time (a loaded machine is slow).
bool Until(const std::function<bool()>& done, int limitMs = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The skinned box that is up, as the dialog's thread sees it (null when none): a timer of the
// dialog's thread, which keeps ticking inside the box's modal loop, publishes it.
std::atomic<HWND> g_shownBox{nullptr};
void WatchBox(HWND, UINT, UINT_PTR, DWORD) {
  SkinMessageBox* box = SkinMessageBox::s_pBox;
  g_shownBox = box && box->m_hWnd && IsWindowVisible(box->m_hWnd) ? box->m_hWnd : nullptr;
}

class ShadowX11Test : public ::testing::TestWithParam<Scene> {
 protected:
  void SetUp() override {
    if (!server_.Ok()) return SkipForWantOf(server_.Error());
    const bool metacity = GetParam().manager == WindowManager::Kind::Metacity;
    manager_ = std::make_unique<WindowManager>(GetParam().manager, metacity);
    if (!manager_->Ok()) return SkipForWantOf(manager_->Error());
    if (!metacity) {
      compositor_ = std::make_unique<CompositingManager>();
      if (!compositor_->Ok()) return SkipForWantOf(compositor_->Error());
    }
    if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
    ASSERT_TRUE(IsLayeredWindowSupported()) << "the screen is composited, yet the layer shows no alpha";
    ASSERT_TRUE(user_.Ok());
    ASSERT_TRUE(stacking_.Ok());
    CWindowShadow::InitShadowClass(nullptr);
    hwnd_ = OpenTestDialog(home_, &dialog_, std::make_unique<IdleInstallPress>());
    ASSERT_NE(hwnd_, nullptr);
    // As the program's dialog procedure attaches it.
    ASSERT_TRUE(shadowMaker_.Create(hwnd_, 1)) << "the dialog has no shadow";
    const std::string title = WideToMultiByte(CP_UTF8, GetWindowTextString(hwnd_));
    ShowWindow(hwnd_, SW_SHOW);
    ASSERT_TRUE(Pump([&] { return (xid_ = user_.FindWindow(title)) != 0; })) << "the dialog is not shown";
    shadow_ = static_cast<::Window>(GetNativeWindow(shadowMaker_.ShadowWindow()));
    ASSERT_NE(shadow_, 0u);
  }
  void TearDown() override {
    if (hwnd_ && IsWindow(hwnd_)) KillTimer(hwnd_, kWatchTimer);
    if (dialog_) dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    // The layer lets go of the server, then the managers go, then the server.
    if (server_.Ok()) SelectWindowBackend(WindowBackend::Memory);
    compositor_.reset();
    manager_.reset();
    SetUrlOpener(nullptr);
    SetSystemDefaultLangIDOverride(0);
    SetSetupDlgTuning(SetupDlgTuning());
    ResetDialogGlobals();
  }
  static constexpr UINT_PTR kWatchTimer = 0x5AD0;

  // Serves the dialog on this thread until done or the limit.
  static bool Pump(const std::function<bool()>& done, int limitMs = 15000) {
    return setup_dlg_fixture::Pump(done, limitMs);
  }
  bool ShadowRightBelow(Stacking& stacking) { return stacking.RightBelow(shadow_, xid_); }
  std::string Seen(Stacking& stacking, ::Window other = 0, const char* otherName = "") {
    std::vector<std::pair<::Window, const char*>> named{{shadow_, "shadow"}, {xid_, "dialog"}};
    if (other) named.emplace_back(other, otherName);
    return "stacking, top first: " + stacking.Describe(named) + "; shadow " +
           (stacking.Viewable(shadow_) ? "viewable" : "not viewable") + ", dialog " +
           (stacking.Viewable(xid_) ? "viewable" : "not viewable");
  }

  TempHome home_;
  PrivateXServer server_;
  testsupport::X11Client user_;
  Stacking stacking_;
  std::unique_ptr<WindowManager> manager_;
  std::unique_ptr<CompositingManager> compositor_;
  CWindowShadow shadowMaker_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  HWND hwnd_ = nullptr;
  ::Window xid_ = 0;
  ::Window shadow_ = 0;
};

TEST_P(ShadowX11Test, TheShadowIsOnlySeenWithTheDialogDirectlyBelowIt) {
  ASSERT_TRUE(Pump([&] { return ShadowRightBelow(stacking_); })) << "once shown: " << Seen(stacking_);
  RECT r;
  GetWindowRect(hwnd_, &r);
  switch (GetParam().happening) {
    case Happening::AnotherProgramInFront: {
      // Over the dialog's top left corner, brought to the front.
      const ::Window other = user_.MakeWindow(r.left - 100, r.top - 100, 300, 200);
      ASSERT_NE(other, 0u);
      stacking_.Activate(other);
      ASSERT_TRUE(Pump([&] { return stacking_.Viewable(other) && stacking_.InFrontOf(other, xid_); }))
          << "the other program is not in front: " << Seen(stacking_, other, "program");
      EXPECT_TRUE(Pump([&] { return ShadowRightBelow(stacking_) && stacking_.InFrontOf(other, shadow_); }))
          << "the other program in front: " << Seen(stacking_, other, "program");
      // And the dialog back in front of it: the manager raises the dialog's frame alone.
      stacking_.Activate(xid_);
      ASSERT_TRUE(Pump([&] { return stacking_.InFrontOf(xid_, other); }))
          << "the dialog is not back in front: " << Seen(stacking_, other, "program");
      EXPECT_TRUE(Pump([&] { return ShadowRightBelow(stacking_); }))
          << "the dialog back in front: " << Seen(stacking_, other, "program");
      break;
    }
    case Happening::BoxOnTop: {
      // The box runs its modal loop on this thread; the user's side watches from another.
      g_shownBox = nullptr;
      SetTimer(hwnd_, kWatchTimer, 10, &WatchBox);
      std::atomic<bool> finished{false};
      bool boxAbove = false, shadowBelow = false;
      std::string seen;
      std::thread user([&] {
        Stacking stacking;
        ::Window box = 0;
        boxAbove = Until([&] {
          const HWND shown = g_shownBox;
          box = shown ? static_cast<::Window>(GetNativeWindow(shown)) : 0;
          return box && stacking.Viewable(box) && stacking.InFrontOf(box, xid_);
        });
        shadowBelow = boxAbove && Until([&] { return ShadowRightBelow(stacking) && stacking.InFrontOf(box, shadow_); });
        seen = Seen(stacking, box, "box");
        // Closed as its caption's close button does, and once more should a close be lost.
        Until([&] {
          if (const HWND shown = g_shownBox) PostMessageW(shown, WM_CLOSE, 0, 0);
          return Until([] { return SkinMessageBox::s_pBox == nullptr; }, 2000);
        }, 30000);
        finished = true;
      });
      ShowSetupMessageBox(hwnd_, L"Lumenix", L"The box over the dialog.", L"OK");
      Pump([&] { return finished.load(); }, 60000);
      user.join();
      KillTimer(hwnd_, kWatchTimer);
      ASSERT_TRUE(boxAbove) << "the box is not shown over the dialog: " << seen;
      EXPECT_TRUE(shadowBelow) << seen;
      break;
    }
    case Happening::MinimisedAndBack:
      stacking_.Minimise(xid_);
      ASSERT_TRUE(Pump([&] { return !stacking_.Viewable(xid_); })) << "not minimised: " << Seen(stacking_);
      EXPECT_TRUE(Pump([&] { return !stacking_.Viewable(shadow_); })) << "minimised: " << Seen(stacking_);
      stacking_.Activate(xid_);
      ASSERT_TRUE(Pump([&] { return stacking_.Viewable(xid_); })) << "not back: " << Seen(stacking_);
      EXPECT_TRUE(Pump([&] { return ShadowRightBelow(stacking_); })) << "back: " << Seen(stacking_);
      break;
    case Happening::DrawnOverAnotherProgram: {
      // A grey window over the whole screen, and the dialog back in front of it.
      const ::Window other = user_.MakeWindow(0, 0, 1280, 1024);
      ASSERT_NE(other, 0u);
      stacking_.Activate(other);
      ASSERT_TRUE(Pump([&] { return stacking_.InFrontOf(other, xid_); })) << Seen(stacking_, other, "program");
      stacking_.Activate(xid_);
      ASSERT_TRUE(Pump([&] { return stacking_.InFrontOf(xid_, other) && ShadowRightBelow(stacking_); }))
          << Seen(stacking_, other, "program");
      // The shadow's own pixels (premultiplied ARGB) over the grey, right of the dialog and below
      // it: a shadow of the manager's as well would darken them. The places are read anew each
      // time: the manager may move the dialog a moment before the shadow follows it.
      struct Spot {
        int x, y;
      };
      auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {16, 8, 0}) {
          if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 3) return false;
        }
        return true;
      };
      std::ostringstream seen;
      auto shownAsDrawn = [&] {
        seen.str("");
        int sx = 0, sy = 0, sw = 0, sh = 0, dx = 0, dy = 0, dw = 0, dh = 0;
        if (!user_.Place(shadow_, &sx, &sy, &sw, &sh) || !user_.Place(xid_, &dx, &dy, &dw, &dh)) {
          seen << "the server gives no place of the shadow or the dialog";
          return false;
        }
        int width = 0, height = 0;
        const std::vector<uint32_t> image = GetWindowPixels(shadowMaker_.ShadowWindow(), &width, &height);
        if (width != sw || height != sh) {
          seen << "the shadow is drawn " << width << "x" << height << " in a window of " << sw << "x" << sh;
          return false;
        }
        const Spot spots[] = {{dx + dw + 1, dy + dh / 2}, {dx + dw + 12, dy + dh / 2}, {dx + dw / 2, dy + dh + 1},
                              {dx + dw / 2, dy + dh + 20}};
        bool all = true;
        for (const Spot& at : spots) {
          const int x = at.x - sx, y = at.y - sy;
          if (x < 0 || y < 0 || x >= width || y >= height) {
            seen << "(" << at.x << "," << at.y << ") is off the shadow at " << sx << "," << sy << "; ";
            all = false;
            continue;
          }
          const uint32_t p = image[static_cast<size_t>(y) * width + x];
          const uint32_t alpha = p >> 24;
          uint32_t drawn = 0;
          for (int shift : {16, 8, 0}) drawn |= std::min(255u, ((p >> shift) & 0xFF) + 0x80 * (255 - alpha) / 255) << shift;
          const uint32_t shown = stacking_.ScreenPixel(at.x, at.y);
          seen << "(" << at.x << "," << at.y << ") shows " << std::hex << shown << " for " << drawn << std::dec << "; ";
          all = all && near(shown, drawn);
        }
        return all;
      };
      EXPECT_TRUE(Pump(shownAsDrawn)) << seen.str();
      break;
    }
    case Happening::OtherWorkspaceAndBack:
      ASSERT_GE(stacking_.Workspaces(), 2);
      stacking_.SwitchWorkspace(1);
      ASSERT_TRUE(Pump([&] { return !stacking_.Viewable(xid_); })) << "still shown: " << Seen(stacking_);
      EXPECT_TRUE(Pump([&] { return !stacking_.Viewable(shadow_); })) << "elsewhere: " << Seen(stacking_);
      stacking_.SwitchWorkspace(0);
      ASSERT_TRUE(Pump([&] { return stacking_.Viewable(xid_); })) << "not back: " << Seen(stacking_);
      EXPECT_TRUE(Pump([&] { return ShadowRightBelow(stacking_); })) << "back: " << Seen(stacking_);
      break;
  }
}

std::vector<Scene> AllScenes() {
  std::vector<Scene> scenes;
  for (auto manager : {WindowManager::Kind::Metacity, WindowManager::Kind::Openbox}) {
    for (auto happening : {Happening::AnotherProgramInFront, Happening::BoxOnTop, Happening::MinimisedAndBack,
                           Happening::OtherWorkspaceAndBack, Happening::DrawnOverAnotherProgram}) {
      scenes.push_back(Scene{manager, happening});
    }
  }
  return scenes;
}

std::string SceneName(const ::testing::TestParamInfo<Scene>& info) {
  const char* happening[] = {"AnotherProgramInFront", "BoxOnTop", "MinimisedAndBack", "OtherWorkspaceAndBack",
                             "DrawnOverAnotherProgram"};
  return WindowManager::CaseName(info.param.manager) + happening[static_cast<int>(info.param.happening)];
}

INSTANTIATE_TEST_SUITE_P(CompositingManagers, ShadowX11Test, ::testing::ValuesIn(AllScenes()), SceneName);

}  // namespace
