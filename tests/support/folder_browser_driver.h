// Drives the layer's folder browser from a test's second thread as a user does, through real
// X events (XTestInput), while the thread that opened the box runs its modal loop. It reads the
// box through the layer (its list answers list-box messages) and waits for each step's effect
// with a generous limit, so a slow machine only makes it slower.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/folder_browser.h"
#include "platform/gui/window.h"
#include "tests/support/x_test_input.h"

class FolderBrowserDriver {
 public:
  explicit FolderBrowserDriver(XTestInput& input) : input_(input) {}

  // Polls until done() holds; false after limitMs.
  static bool Until(const std::function<bool()>& done, int limitMs = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The visible box, or null.
  static platform::HWND Box() {
    platform::HWND box = platform::FindWindowW(nullptr, platform::FolderBrowserCaption());
    return box && platform::IsWindowVisible(box) ? box : nullptr;
  }

  // Waits for the box to be shown on the X server, painted (its caption band is dark there).
  bool WaitForBox() {
    return Until([&] {
      box_ = Box();
      uint32_t pixel = 0xFFFFFF;
      return box_ && platform::ReadShownPixel(box_, 4, 4, &pixel) && (pixel & 0xFF) < 0x80;
    });
  }
  platform::HWND box() const { return box_; }
  platform::HWND Part(int id) const { return platform::GetDlgItem(box_, id); }

  std::vector<std::wstring> Rows() const {
    std::vector<std::wstring> rows;
    const platform::HWND list = Part(platform::kFolderBrowserListId);
    const auto count = platform::SendMessageW(list, platform::LB_GETCOUNT, 0, 0);
    for (platform::LRESULT i = 0; i < count; ++i) {
      // A row is one folder name or "..", so this always holds it, even when the list changes
      // between two calls.
      wchar_t text[NAME_MAX + 1] = {};
      if (platform::SendMessageW(list, platform::LB_GETTEXT, static_cast<platform::WPARAM>(i),
                                 reinterpret_cast<platform::LPARAM>(text)) < 0) {
        break;  // the list changed meanwhile
      }
      rows.push_back(text);
    }
    return rows;
  }
  // The first row shown.
  int TopRow() const {
    return static_cast<int>(platform::SendMessageW(Part(platform::kFolderBrowserListId), platform::LB_GETTOPINDEX, 0, 0));
  }
  int Selected() const {
    return static_cast<int>(platform::SendMessageW(Part(platform::kFolderBrowserListId), platform::LB_GETCURSEL, 0, 0));
  }
  std::wstring Path() const { return platform::GetWindowTextString(Part(platform::kFolderBrowserPathId)); }

  // A row's rectangle in the box's client coordinates.
  platform::RECT RowRect(int row) const {
    const platform::HWND list = Part(platform::kFolderBrowserListId);
    platform::RECT r;
    platform::SendMessageW(list, platform::LB_GETITEMRECT, static_cast<platform::WPARAM>(row),
                           reinterpret_cast<platform::LPARAM>(&r));
    platform::RECT inList, inBox;
    platform::GetWindowRect(list, &inList);
    platform::GetWindowRect(box_, &inBox);
    const int dx = inList.left - inBox.left, dy = inList.top - inBox.top;
    return platform::RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
  }

  // A part's rectangle in the box's client coordinates.
  platform::RECT PartRect(int id) const {
    platform::RECT part, inBox;
    platform::GetWindowRect(Part(id), &part);
    platform::GetWindowRect(box_, &inBox);
    return platform::RECT{part.left - inBox.left, part.top - inBox.top, part.right - inBox.left, part.bottom - inBox.top};
  }
  // The box's pixels as the layer holds them at one moment. The box paints on its own thread,
  // so whatever is checked together is read from one frame.
  struct Frame {
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
  };
  Frame Snapshot() const {
    Frame frame;
    frame.pixels = platform::GetWindowPixels(box_, &frame.width, &frame.height);
    return frame;
  }
  // A frame's pixels inside a rectangle of the box's client area, row by row.
  static std::vector<uint32_t> Pixels(const Frame& frame, const platform::RECT& r) {
    std::vector<uint32_t> out;
    for (int y = std::max(0, static_cast<int>(r.top)); y < std::min(frame.height, static_cast<int>(r.bottom)); ++y) {
      for (int x = std::max(0, static_cast<int>(r.left)); x < std::min(frame.width, static_cast<int>(r.right)); ++x) {
        out.push_back(frame.pixels[static_cast<size_t>(y) * frame.width + x]);
      }
    }
    return out;
  }
  std::vector<uint32_t> Pixels(const platform::RECT& r) const { return Pixels(Snapshot(), r); }
  // The list's scroll bar, read from its pixels in a column just inside the list's right
  // edge: the track (inside the frame) and the thumb on it, the run of pixels clearly darker
  // than the lightest of the column. False when no thumb is drawn.
  struct ScrollBar {
    int trackTop = 0, trackBottom = 0;  // box coordinates, bottom exclusive
    int thumbTop = 0, thumbBottom = 0;
    int x = 0;                          // the column read
  };
  bool ReadScrollBar(ScrollBar* bar) const { return ReadScrollBar(Snapshot(), bar); }
  bool ReadScrollBar(const Frame& frame, ScrollBar* bar) const {
    const platform::RECT list = PartRect(platform::kFolderBrowserListId);
    bar->x = list.right - 4;
    bar->trackTop = list.top + 1;
    bar->trackBottom = list.bottom - 1;
    const std::vector<uint32_t> column =
        Pixels(frame, platform::RECT{bar->x, bar->trackTop, bar->x + 1, bar->trackBottom});
    const auto level = [](uint32_t p) { return static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)); };
    int lightest = 0;
    for (uint32_t p : column) lightest = std::max(lightest, level(p));
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(column.size()); ++i) {
      if (level(column[static_cast<size_t>(i)]) >= lightest - 3 * 0x20) continue;
      if (first < 0) first = i;
      if (last >= 0 && i != last + 1) return false;  // two runs: no single thumb
      last = i;
    }
    if (first < 0) return false;
    bar->thumbTop = bar->trackTop + first;
    bar->thumbBottom = bar->trackTop + last + 1;
    return true;
  }
  // A point of the box's client area on screen.
  platform::POINT OnScreen(int x, int y) const {
    platform::POINT p{x, y};
    platform::ClientToScreen(box_, &p);
    return p;
  }

  // Screen points: a row's middle, a part's middle.
  platform::POINT RowPoint(int row) const {
    const platform::RECT r = RowRect(row);
    platform::POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    platform::ClientToScreen(box_, &p);
    return p;
  }
  platform::POINT PartPoint(int id) const {
    platform::RECT r;
    platform::GetWindowRect(Part(id), &r);
    return platform::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }

  void ClickRow(int row) {
    const platform::POINT p = RowPoint(row);
    input_.Click(p.x, p.y);
  }
  void DoubleClickRow(int row) {
    const platform::POINT p = RowPoint(row);
    input_.DoubleClick(p.x, p.y);
  }
  void ClickPart(int id) {
    const platform::POINT p = PartPoint(id);
    input_.Click(p.x, p.y);
  }

  // After a failed step: Escape until no box is left (a box that ignores the pointer still
  // takes keys), so the test ends instead of hanging.
  void CloseEveryBox() {
    Until(
        [&] {
          if (!Box()) return true;
          input_.Press(XTestInput::Key::Escape);
          return Until([&] { return !Box(); }, 2000);
        },
        20000);
  }

 private:
  XTestInput& input_;
  platform::HWND box_ = nullptr;
};
