// The soft drop shadow of a borderless skinned dialog: a layered, click-through window
// behind the dialog whose image is computed from the dialog's outline. The dialog's window
// procedure is subclassed so the shadow follows its moves, size changes, showing and hiding.
// Where the window layer cannot show per-pixel alpha, no shadow is made.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/window.h"

class CWindowShadow {
 public:
  CWindowShadow() = default;
  CWindowShadow(const CWindowShadow&) = delete;
  CWindowShadow& operator=(const CWindowShadow&) = delete;
  virtual ~CWindowShadow();

  // Registers the shadow window class; false when it already ran.
  static bool InitShadowClass(platform::HINSTANCE instance);
  // Attaches the shadow to parent; only the first call on an object acts. False when no
  // shadow is made.
  bool Create(platform::HWND parent, int show);
  void Show(platform::HWND parent);
  // Recomputes the shadow image and places it around the parent.
  void Update(platform::HWND parent);

  bool IsCreated() const { return m_hWnd != nullptr; }
  platform::HWND ShadowWindow() const { return m_hWnd; }

  // A parent row's outline: [left, right); empty when left >= right.
  using Span = std::pair<int, int>;
  // The shadow image (premultiplied 0xAARRGGBB, top row first) around a w x h window with
  // that outline (one span per window row).
  std::vector<uint32_t> MakeImage(const std::vector<Span>& outline, int w, int h) const;
  static uint32_t PreMultiply(platform::COLORREF colour, uint32_t alpha);

 private:
  static platform::LRESULT SubclassProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                        platform::LPARAM lParam);
  platform::LRESULT OnMessage(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

  enum : uint8_t { kEnabled = 1, kShown = 2, kParentVisible = 4, kCompositionOff = 8 };

  platform::HWND m_hWnd = nullptr;
  platform::WNDPROC m_prevProc = nullptr;
  uint8_t m_status = 0;
  uint8_t m_darkness = 30;
  uint8_t m_sharpness = 30;
  int8_t m_size = 30;
  int8_t m_xOffset = 0;
  int8_t m_yOffset = 0;
  uint32_t m_lastSize = 50;
  uint8_t m_updatePending = 0;
  platform::COLORREF m_colour = 0x323232;
  int32_t m_created = 0;
};
