// What the two skinned message boxes share: their answers, the refresh thread that
// repaints a box every 30 ms so its buttons follow the mouse, and the forwarding of mouse
// messages to a box's buttons.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gui/window.h"
#include "setup/toolkit/button_ctrl_ex.h"

// Answers of the show functions and the command ids of the boxes' buttons.
constexpr int kMsgBoxCloseButton = 1612;
constexpr int kMsgBoxCheckBox = 1624;
constexpr int kMsgBoxCancel = 1626;
constexpr int kMsgBoxClosed = 1628;
constexpr int kMsgBoxFirstButton = 1629;
constexpr int kMsgBoxSecondButton = 1630;
// The dialog template both boxes are made from.
constexpr int kMsgBoxDialogId = 173;

// Calls a paint function, then waits 30 ms, until stopped. Stopping wakes the wait.
class SkinBoxRefresher {
 public:
  static constexpr int kIntervalMs = 30;

  SkinBoxRefresher() = default;
  SkinBoxRefresher(const SkinBoxRefresher&) = delete;
  SkinBoxRefresher& operator=(const SkinBoxRefresher&) = delete;
  // Joins the thread if it still runs.
  ~SkinBoxRefresher();

  void Start(std::function<void()> paint);
  // Sets the stop flag and waits up to timeoutMs (serving the calling thread's sent
  // messages) for the thread to end; true when it has ended.
  bool Stop(int timeoutMs);
  // Sets the stop flag and joins the thread through the layer's serving wait.
  void Join();
  bool Running() const;

 private:
  static void Run(SkinBoxRefresher* self);

  std::function<void()> m_paint;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnded{false};
};

// The boxes' handling of WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP and WM_MOUSELEAVE: a move
// with the left button held (by wParam or by the box's own flag) presses whatever button it
// is over, a move without releases, then every button sees the move; a press or release
// answers how many buttons took it; a leave is every button's, and the flag stays only for a
// press the box still holds the pointer for. The box's lock must not be held.
platform::LRESULT ForwardMouseToButtons(const std::vector<ButtonCtrlEx*>& buttons, platform::UINT message,
                                        platform::WPARAM wParam, platform::LPARAM lParam, bool* leftButtonDown);
