#include "platform/gui/scroll_bar.h"

#include <algorithm>

#include "platform/gui/input_timing.h"

namespace platform::detail {
namespace {

constexpr COLORREF kTrack = 0xF0F0F0, kThumb = 0xA8A8A8, kThumbHeld = 0x888888;
constexpr int kMinThumb = 10, kRowsPerNotch = 3;

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace

void ScrollBar::Fit(const RECT& area, int rows, int page) {
  area_ = area;
  rows_ = std::max(0, rows);
  page_ = std::max(1, page);
}

int ScrollBar::LastTop() const { return std::max(0, rows_ - page_); }

int ScrollBar::Top() const { return std::max(0, std::min(top_, LastTop())); }

// As tall as the share of the rows shown, and as far down the track as the first row shown
// is down the rows that can come first.
RECT ScrollBar::Thumb() const {
  const int track = area_.bottom - area_.top;
  const int height = std::min(track, std::max(kMinThumb, track * page_ / std::max(1, rows_)));
  const int last = std::max(1, LastTop());
  const int top = area_.top + ((track - height) * Top() * 2 + last) / (2 * last);
  return RECT{area_.left + 2, top, area_.right - 2, top + height};
}

bool ScrollBar::Over(int x, int y) const {
  return Shown() && x >= area_.left && x < area_.right && y >= area_.top && y < area_.bottom;
}

void ScrollBar::ScrollTo(int top) {
  const int before = Top();
  top_ = std::max(0, std::min(top, LastTop()));
  if (top_ != before && host_) InvalidateRect(host_, nullptr, 1);
}

void ScrollBar::Reset() {
  Release();
  wheelRest_ = 0;
  top_ = 0;
}

// A turn short of a notch (a fine-grained wheel) waits for the rest of it.
void ScrollBar::Wheel(int turn) {
  if ((turn > 0) != (wheelRest_ > 0)) wheelRest_ = 0;
  wheelRest_ += turn;
  const int notches = wheelRest_ / WHEEL_DELTA;
  wheelRest_ -= notches * WHEEL_DELTA;
  if (notches) ScrollTo(Top() - notches * kRowsPerNotch);
}

// The thumb is taken and held until the button comes up, even outside the list; the track
// above or below it moves a page that way, and goes on while held. Either holds the pointer,
// so that the release ends it wherever it comes.
void ScrollBar::Press(int x, int y) {
  Release();
  const RECT thumb = Thumb();
  if (y >= thumb.top && y < thumb.bottom) {
    dragging_ = true;
    grab_ = y - thumb.top;
    SetCapture(host_);
    InvalidateRect(host_, nullptr, 1);
    return;
  }
  paging_ = y < thumb.top ? -1 : 1;
  repeating_ = false;
  pointer_ = POINT{x, y};
  SetCapture(host_);
  SetTimer(host_, kRepeatTimer, GetInputTiming().trackFirstRepeatMs, nullptr);
  ScrollTo(Top() + paging_ * page_);
}

// A page on while the pointer is on the track beyond the thumb, the way the press went: the
// paging stops where the thumb reaches the pointer, and waits while the pointer is elsewhere.
bool ScrollBar::Timer(UINT_PTR id) {
  if (id != kRepeatTimer) return false;
  if (!paging_) {
    KillTimer(host_, kRepeatTimer);
    return true;
  }
  if (!repeating_) {
    repeating_ = true;
    SetTimer(host_, kRepeatTimer, GetInputTiming().trackRepeatMs, nullptr);
  }
  if (!Over(pointer_.x, pointer_.y)) return true;
  const RECT thumb = Thumb();
  if (paging_ < 0 ? pointer_.y < thumb.top : pointer_.y >= thumb.bottom) ScrollTo(Top() + paging_ * page_);
  return true;
}

// The first row for the thumb's top at y - grab_, to the nearest row, so that putting the
// thumb back where it was taken shows the rows it showed.
void ScrollBar::MoveTo(int x, int y) {
  pointer_ = POINT{x, y};
  if (!dragging_) return;
  const RECT thumb = Thumb();
  const int span = (area_.bottom - area_.top) - (thumb.bottom - thumb.top);
  if (span <= 0) return;
  const int offset = std::max(0, std::min(span, y - grab_ - static_cast<int>(area_.top)));
  ScrollTo((offset * LastTop() * 2 + span) / (2 * span));
}

void ScrollBar::Release() {
  if (paging_) {
    paging_ = 0;
    KillTimer(host_, kRepeatTimer);
    if (GetCapture() == host_) ReleaseCapture();
  }
  if (!dragging_) return;
  dragging_ = false;
  if (GetCapture() == host_) ReleaseCapture();
  if (host_) InvalidateRect(host_, nullptr, 1);
}

// Taken away (another window's capture, a box opening): the thumb or the track is let go. The
// notice of a release of our own may come after a new press has taken the pointer again.
void ScrollBar::CaptureChanged() {
  if (GetCapture() != host_) Release();
}

void ScrollBar::Paint(HDC dc) const {
  if (!Shown()) return;
  FillSolid(dc, area_, kTrack);
  FillSolid(dc, Thumb(), dragging_ ? kThumbHeld : kThumb);
}

}  // namespace platform::detail
