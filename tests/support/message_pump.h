// Serving the test thread's window messages while a test waits for what they bring.
#pragma once

#include <functional>

#include "platform/gui/window.h"

namespace testsupport {

// Serves every message waiting on this thread.
inline void PumpMessages() {
  platform::MSG msg;
  while (platform::PeekMessageW(&msg, nullptr, 0, 0, platform::PM_REMOVE)) platform::DispatchMessageW(&msg);
}

// Serves the thread's messages until done holds or limitMs pass; whether it held.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
  return platform::WaitUntil(
      [&] {
        PumpMessages();
        return done();
      },
      limitMs);
}

// The same for a thread that serves a dialog: its keys go through the dialog manager first
// (Tab, Enter, Escape), as the program's own loop sends them. No dialog: plain serving.
inline bool PumpDialogUntil(platform::HWND dialog, const std::function<bool()>& done, int limitMs) {
  return platform::WaitUntil(
      [&] {
        platform::MSG msg;
        while (platform::PeekMessageW(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
          if (!dialog || !platform::IsDialogMessageW(dialog, &msg)) platform::DispatchMessageW(&msg);
        }
        return done();
      },
      limitMs);
}

}  // namespace testsupport
