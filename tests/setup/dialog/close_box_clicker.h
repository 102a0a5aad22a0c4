// Answers the real skinned confirmation boxes as a user does: a timer on the dialog's own
// thread (it keeps ticking inside the box's modal loop) finds each box that opens, leaves
// it up for a moment, then clicks one of its buttons with injected mouse input. A box that
// ignores the click is ended after a while and counted, so a test fails instead of hanging.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gui/window.h"
#include "setup/toolkit/skin_message_box.h"

class CloseBoxClicker {
 public:
  // Clicks the boxes that open over dialog: the first with buttons[0] (kMsgBoxFirstButton
  // or kMsgBoxSecondButton), the next with buttons[1], and so on.
  CloseBoxClicker(platform::HWND dialog, std::vector<int> buttons) : dialog_(dialog) {
    {
      std::lock_guard<std::mutex> lock(Mutex());
      Current() = this;
      buttons_ = std::move(buttons);
    }
    platform::SetTimer(dialog_, kTimerId, kTickMs, &Tick);
  }
  ~CloseBoxClicker() {
    platform::KillTimer(dialog_, kTimerId);
    std::lock_guard<std::mutex> lock(Mutex());
    Current() = nullptr;
  }
  CloseBoxClicker(const CloseBoxClicker&) = delete;
  CloseBoxClicker& operator=(const CloseBoxClicker&) = delete;

  // More boxes to answer, after those given so far.
  void Add(int button) {
    std::lock_guard<std::mutex> lock(Mutex());
    buttons_.push_back(button);
  }
  int Clicked() const { return clicked_; }
  // Boxes that were still up long after their click.
  int Ignored() const { return ignored_; }

 private:
  static constexpr platform::UINT_PTR kTimerId = 0x7C11;
  static constexpr platform::UINT kTickMs = 20;
  static constexpr int kClickAfterTicks = 5;  // the box stays up about 100 ms first
  static constexpr int kGiveUpTicks = 250;    // about 5 s after the click

  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static CloseBoxClicker*& Current() {
    static CloseBoxClicker* current = nullptr;
    return current;
  }

  // Runs on the dialog's thread, the box's thread too.
  static void Tick(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD) {
    std::lock_guard<std::mutex> lock(Mutex());
    CloseBoxClicker* self = Current();
    SkinMessageBox* box = SkinMessageBox::s_pBox;
    if (!self) return;
    if (!box || !box->m_hWnd || !platform::IsWindowVisible(box->m_hWnd)) {
      self->boxWindow_ = nullptr;
      return;
    }
    if (box->m_hWnd != self->boxWindow_) {
      self->boxWindow_ = box->m_hWnd;
      self->ticks_ = 0;
    }
    ++self->ticks_;
    if (self->ticks_ == kClickAfterTicks && static_cast<size_t>(self->clicked_) < self->buttons_.size()) {
      ButtonCtrlEx* button =
          self->buttons_[static_cast<size_t>(self->clicked_)] == kMsgBoxFirstButton ? box->m_pBtnFirst : box->m_pBtnSecond;
      const platform::RECT r = button->GetRect().GetRect();
      const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
      platform::InjectMouse(box->m_hWnd, platform::WM_MOUSEMOVE, x, y, 0);
      platform::InjectMouse(box->m_hWnd, platform::WM_LBUTTONDOWN, x, y, platform::MK_LBUTTON);
      platform::InjectMouse(box->m_hWnd, platform::WM_LBUTTONUP, x, y, 0);
      ++self->clicked_;
    } else if (self->ticks_ == kClickAfterTicks + kGiveUpTicks) {
      ++self->ignored_;
      platform::EndDialog(box->m_hWnd, 0);
    }
  }

  platform::HWND dialog_;
  std::vector<int> buttons_;
  platform::HWND boxWindow_ = nullptr;  // the box being answered; only the dialog's thread uses it
  int ticks_ = 0;
  std::atomic<int> clicked_{0};
  std::atomic<int> ignored_{0};
};
