// What the setup dialog tests share: one dialog procedure that hands the messages to the
// dialog under test, opening and closing its window, the resets of the dialog's global
// settings, fast timings, and a message pump for the test thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/gui/window.h"
#include "setup/dialog/countdown.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"

namespace setup_dlg_fixture {

// The dialog under test; null between tests.
inline SetupDlg* g_dialog = nullptr;

inline platform::INT_PTR Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam) {
  return g_dialog ? g_dialog->DialogProc(hwnd, message, wParam, lParam) : 0;
}

// Creates the setup dialog's window (template 130) for dialog; null when it failed.
inline platform::HWND OpenDialogWindow(SetupDlg* dialog) {
  g_dialog = dialog;
  return platform::CreateDialogParamW(nullptr, platform::MAKEINTRESOURCEW(130), nullptr, Proc, 0);
}

// Destroys the window if it is still there and forgets the dialog under test.
inline void CloseDialogWindow(platform::HWND hwnd) {
  if (hwnd && platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
  g_dialog = nullptr;
}

// Texts, countdown, flags and the close way back to their starting values.
inline void ResetDialogGlobals() {
  ResetUiTextForTesting();
  ResetCountdownForTesting();
  ResetSetupFlagsForTesting();
  SetCloseWay("");
}

// Timings short enough for tests; the countdown ticks only by hand.
inline SetupDlgTuning FastTuning(int postCheckPollMs, int paintMs) {
  SetupDlgTuning tuning;
  tuning.closeWaitMs = 1;
  tuning.postCheckPollMs = postCheckPollMs;
  tuning.reportPauseMs = 1;
  tuning.paintWorkingMs = paintMs;
  tuning.paintIdleMs = paintMs;
  tuning.countdownTickMs = 1000 * 60;
  return tuning;
}

// Serves the test thread's messages (timers included) until done or the time is up.
inline bool Pump(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    platform::MSG msg;
    while (platform::PeekMessageW(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessageW(&msg);
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace setup_dlg_fixture
