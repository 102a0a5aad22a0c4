// The shadow that follows a skinned dialog. Without layered windows the shadow is not
// drawn: creating it does nothing, the path taken where the layered-window call is absent.
#pragma once

#include "platform/window.h"

class CWindowShadow {
 public:
  // Attaches the shadow to parent (once); false when no shadow is drawn.
  bool Create(platform::HWND parent, int show);
  bool IsCreated() const { return m_hWnd != nullptr; }

  // Registers the shadow's window class (nothing to register without a shadow).
  static bool RegisterClass();

 private:
  platform::HWND m_hWnd = nullptr;
};
