// Shared pieces of the skinned-control tests: a memory canvas to draw into, solid test
// bitmaps, and a parent window on the in-memory backend that records the commands it gets.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

namespace ctrltest {

// A memory context over a width x height bitmap, filled with a background COLORREF.
class Canvas {
 public:
  Canvas(int width, int height, platform::COLORREF background = 0xFFFFFF);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  platform::HDC dc() const { return dc_; }
  // COLORREF at (x, y).
  platform::COLORREF At(int x, int y) const;
  // How many pixels of the row segment [x0, x1) at y have the colour.
  int CountInRow(int y, int x0, int x1, platform::COLORREF colour) const;

 private:
  platform::HDC dc_ = nullptr;
  platform::HBITMAP bitmap_ = nullptr;
  platform::HGDIOBJ old_ = nullptr;
};

// A width x height bitmap of one COLORREF; freed with the object.
class SolidBitmap {
 public:
  SolidBitmap(int width, int height, platform::COLORREF colour);
  ~SolidBitmap();
  SolidBitmap(const SolidBitmap&) = delete;
  SolidBitmap& operator=(const SolidBitmap&) = delete;
  platform::HBITMAP get() const { return bitmap_; }

 private:
  platform::HBITMAP bitmap_ = nullptr;
};

// A hidden top-level window of the in-memory backend that records WM_COMMAND.
class CommandSink {
 public:
  CommandSink();
  ~CommandSink();
  CommandSink(const CommandSink&) = delete;
  CommandSink& operator=(const CommandSink&) = delete;
  platform::HWND hwnd() const { return hwnd_; }
  // (wParam, lParam) of every command, in order.
  std::vector<std::pair<platform::WPARAM, platform::LPARAM>> commands;
  // Runs inside the command handler, if set.
  void (*onCommand)(CommandSink&) = nullptr;
  void* context = nullptr;

 private:
  platform::HWND hwnd_ = nullptr;
};

// A font of the pinned monospaced test face at a pixel height.
platform::HFONT CreateMonoFont(int pixelHeight);
// Width of a text in that font.
int MonoWidth(platform::HFONT font, const std::wstring& text);

}  // namespace ctrltest
