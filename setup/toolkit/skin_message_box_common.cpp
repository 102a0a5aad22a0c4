/*
 * Runs a box's repaint loop on its own thread and forwards mouse messages to the box's buttons.
 * Start stores the paint function and launches Run, which paints and then waits up to kIntervalMs
 * on a condition variable until the stop flag is set, and finally marks itself ended. Stop sets
 * the flag under the mutex, wakes the wait and waits for that mark. Join stops without waiting and
 * then joins.
 */
#include "setup/toolkit/skin_message_box_common.h"

#include <chrono>

using namespace platform;

SkinBoxRefresher::~SkinBoxRefresher() { Join(); }

void SkinBoxRefresher::Start(std::function<void()> paint) {
  // A thread object that is still joinable blocks a new start, even when its loop has ended but
  // the thread has not been joined.
  if (m_thread.joinable()) return;
  m_paint = std::move(paint);
  m_bStop = false;
  m_bEnded = false;
  m_thread = std::thread(Run, this);
}

void SkinBoxRefresher::Run(SkinBoxRefresher* self) {
  while (!self->m_bStop) {
    self->m_paint();
    std::unique_lock<std::mutex> lock(self->m_mutex);
    // The predicate rechecks the stop flag under the mutex, so a stop set before the wait began
    // ends the wait at once.
    self->m_wake.wait_for(lock, std::chrono::milliseconds(kIntervalMs), [self] { return self->m_bStop.load(); });
  }
  self->m_bEnded = true;
}

bool SkinBoxRefresher::Stop(int timeoutMs) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Setting the flag under the same mutex means a notify cannot fall between the waiter's check
    // and its sleep.
    m_bStop = true;
  }
  m_wake.notify_all();
  // A refresher that was never started counts as ended.
  if (!m_thread.joinable()) return true;
  return WaitUntil([this] { return m_bEnded.load(); }, timeoutMs);
}

void SkinBoxRefresher::Join() {
  Stop(0);
  if (m_thread.joinable()) JoinThread(m_thread);
}

bool SkinBoxRefresher::Running() const { return m_thread.joinable() && !m_bEnded; }

LRESULT ForwardMouseToButtons(const std::vector<ButtonCtrlEx*>& buttons, UINT message, WPARAM wParam, LPARAM lParam,
                              bool* leftButtonDown) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  LRESULT taken = 0;
  switch (message) {
    case WM_MOUSEMOVE: {
      const bool held = (wParam & MK_LBUTTON) || *leftButtonDown;
      for (ButtonCtrlEx* button : buttons) {
        if (held) {
          button->OnLButtonDown(x, y);
        } else {
          button->OnLButtonUp(x, y);
        }
      }
      for (ButtonCtrlEx* button : buttons) button->OnMouseMove(x, y);
      return 0;
    }
    case WM_LBUTTONDOWN:
      *leftButtonDown = true;
      for (ButtonCtrlEx* button : buttons) taken += button->OnLButtonDown(x, y);
      return taken;
    case WM_LBUTTONUP:
      *leftButtonDown = false;
      for (ButtonCtrlEx* button : buttons) taken += button->OnLButtonUp(x, y);
      return taken;
    case WM_MOUSELEAVE:
      // Only a press the box still holds the pointer for stays down.
      for (ButtonCtrlEx* button : buttons) taken += button->OnMouseLeave();
      *leftButtonDown = taken > 0;
      return 0;
    default:
      return 0;
  }
}
