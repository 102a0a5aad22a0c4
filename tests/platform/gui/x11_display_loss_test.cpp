// The X11 backend when its display goes away under it (the X server ends at a logout, an ssh
// -X connection drops): the process goes on, the program hears of it once, and nothing that
// is handed to the display afterwards waits or fails for want of an answer. Skips without Xvfb.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gui/window.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/watchdog.h"

using namespace platform;

namespace {

// The server ends while the layer is idle, or while the program keeps moving a window, so that
// the layer writes to the connection after the server closed it (a write that would end the
// process by SIGPIPE where the X thread took that signal).
void LoseTheDisplay(bool whileMoving) {
  SCOPED_TRACE(whileMoving ? "while a window moves" : "while idle");
  // A wait on the lost display that never ends fails here.
  Watchdog watchdog(60, "the window layer waited on a display that went away");
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  const std::string display = std::getenv("DISPLAY");
  struct BackendOff {  // the backend of the lost display goes, without a word to it
    ~BackendOff() { SelectWindowBackend(WindowBackend::Memory); }
  } backendOff;
  if (!SelectWindowBackend(WindowBackend::X11)) return SkipForWantOf("the X server does not open");
  std::mutex mutex;
  std::string lost;
  std::atomic<int> calls{0};
  WatchDisplayLoss([&](const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    lost = name;
    ++calls;
  });
  RegisterWindowClass(L"X11LossTest", DefWindowProcW);
  auto make = [] {
    return CreateWindowExW(0, L"X11LossTest", L"Lumenix", WS_POPUP | WS_VISIBLE, 40, 40, 120, 80, nullptr, nullptr,
                           nullptr, nullptr);
  };
  HWND hwnd = make();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return GetNativeWindow(hwnd) != 0; }, 30000));

  // The window's own thread moves it (a move from another thread waits on this one).
  std::thread killer([&] {
    if (whileMoving) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(server.Pid(), SIGKILL);
  });
  for (int i = 0; whileMoving && calls == 0 && i < 100000; ++i) {
    MoveWindow(hwnd, 40 + i % 50, 40, 120, 80, 1);
    InvalidateRect(hwnd, nullptr, 1);
    UpdateWindow(hwnd);
  }
  killer.join();
  const bool heard = WaitUntil([&] { return calls > 0; }, 30000);
  ASSERT_TRUE(heard) << "the loss was not handed on";
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(lost, display);
  }
  // What asks the display for an answer gets none, at once; what is handed to it goes nowhere.
  uint32_t pixel = 0;
  EXPECT_FALSE(ReadShownPixel(hwnd, 10, 10, &pixel));
  IsLayeredWindowSupported();
  HWND second = make();
  ASSERT_NE(second, nullptr);
  MoveWindow(second, 80, 80, 200, 100, 1);
  ShowWindow(second, SW_HIDE);
  InvalidateRect(hwnd, nullptr, 1);
  UpdateWindow(hwnd);
  DestroyWindow(second);
  DestroyWindow(hwnd);
  EXPECT_EQ(calls, 1);
  // A watch that starts after the loss hears of it at once.
  std::string late;
  WatchDisplayLoss([&](const std::string& name) { late = name; });
  EXPECT_EQ(late, display);
  WatchDisplayLoss(nullptr);
}

TEST(X11DisplayLoss, TheLayerLetsGoOfADisplayThatWentAway) {
  for (bool whileMoving : {false, true}) {
    LoseTheDisplay(whileMoving);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

}  // namespace
