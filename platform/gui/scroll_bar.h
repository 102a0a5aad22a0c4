// The vertical scroll bar of the layer's own lists: which row comes first, and the bar that
// moves it, at the list's right edge while not every row fits. The wheel scrolls three rows a
// notch (a finer turn waits for the rest of its notch), a press on the track above or below
// the thumb moves a page that way and, held, goes on paging towards the pointer (after a first
// wait, then faster: input_timing.h) while the pointer stays on the track beyond the thumb,
// and the thumb, as tall as the share of the rows shown, drags. Either holds the pointer until
// the button comes up or the pointer is taken away. The list hands it the messages it gets and
// draws it last. Used on its list's window thread only.
#pragma once

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace platform::detail {

class ScrollBar {
 public:
  static constexpr int kWidth = 12;
  // The id of the timer that pages while the track is held, on the list's window.
  static constexpr UINT_PTR kRepeatTimer = 0x5C01;

  // The list it scrolls: invalidated when the rows move, the one that holds the pointer.
  void Attach(HWND host) { host_ = host; }
  // Where the bar lies when shown (at the list's right edge, kWidth wide), how many rows there
  // are and how many a page shows. The first row asked for is kept as it is, so that a list
  // emptied and filled again shows the same rows; Top() answers it within the rows there are.
  void Fit(const RECT& area, int rows, int page);
  bool Shown() const { return rows_ > page_; }
  int Top() const;
  int LastTop() const;
  int Page() const { return page_; }
  // Takes the first row within range as asked for: what is shown stays so when rows come back.
  void Settle() { top_ = Top(); }

  RECT Track() const { return area_; }
  RECT Thumb() const;
  bool Over(int x, int y) const;
  bool Dragging() const { return dragging_; }
  // The thumb dragged or the track held: the pointer's moves and the timer's ticks matter.
  bool Held() const { return dragging_ || paging_ != 0; }

  // Shows from row top on (within range); the list is redrawn when the rows move.
  void ScrollTo(int top);
  // Forgets the rows shown and a drag or turn under way: a list filled anew.
  void Reset();

  // The list's messages: a wheel turn (GET_WHEEL_DELTA_WPARAM), a press on the bar (Over),
  // the pointer's moves and release, WM_CAPTURECHANGED, and WM_TIMER (false for a timer of
  // another's).
  void Wheel(int turn);
  void Press(int x, int y);
  void MoveTo(int x, int y);
  void Release();
  void CaptureChanged();
  bool Timer(UINT_PTR id);

  void Paint(HDC dc) const;

 private:
  HWND host_ = nullptr;
  RECT area_{};
  int rows_ = 0;
  int page_ = 1;
  int top_ = 0;            // the first row asked for
  int wheelRest_ = 0;      // a turn of the wheel short of a notch, kept for the next
  bool dragging_ = false;  // the thumb is held
  int grab_ = 0;           // where the thumb was taken, below its top
  int paging_ = 0;          // the track held: -1 pages up, 1 down
  bool repeating_ = false;  // the first wait is over
  POINT pointer_{};         // where the pointer is while the track is held
};

}  // namespace platform::detail
