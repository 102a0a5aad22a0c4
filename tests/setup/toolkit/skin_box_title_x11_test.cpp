// The skinned message box's window title, read by another client of an X server of the test's
// own (Xvfb; skipped without it): the quit box, as every skinned box, is titled by the caption
// its band shows, so that a window manager, a taskbar or any other program names it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/gui/window.h"
#include "setup/toolkit/skin_message_box.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/x11_client.h"
#include "tests/support/x_test_input.h"

using namespace platform;

namespace {

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(SkinBoxTitleX11Test, TheQuitBoxIsTitledByItsCaption) {
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
  testsupport::X11Client user;
  ASSERT_TRUE(user.Ok());
  XTestInput input;
  if (!input.Ok()) return SkipForWantOf("no XTEST extension");
  RegisterWindowClass(L"SkinBoxTitleOwner", OwnerProc);
  HWND owner = CreateWindowExW(0, L"SkinBoxTitleOwner", L"Tarvex Lumenix Installer", WS_POPUP | WS_VISIBLE, 100, 100,
                               622, 405, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  std::atomic<bool> done{false};
  std::thread asker([&] {
    ShowMessageBox2(owner, L"Tarvex Lumenix \u2013 quit", L"Quit the installation?", L"Yes", L"No");
    done = true;
  });
  ::Window box = 0;
  EXPECT_TRUE(WaitUntil([&] { return (box = user.FindWindow("Tarvex Lumenix \u2013 quit")) != 0; }, 10000))
      << "no window titled by the box's caption";
  if (box) {
    EXPECT_EQ(user.TransientFor(box), user.FindWindow("Tarvex Lumenix Installer"));
  }
  // Escape answers it (it has the keyboard: there is no window manager).
  WaitUntil(
      [&] {
        input.Press(XTestInput::Key::Escape);
        return done.load();
      },
      10000);
  asker.join();
  DestroyWindow(owner);
  SelectWindowBackend(WindowBackend::Memory);
}

}  // namespace
