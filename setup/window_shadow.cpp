/*
 * Without layered windows no shadow is ever attached: Create always returns false, and class
 * registration has nothing to do and reports success.
 */
#include "setup/window_shadow.h"

bool CWindowShadow::Create(platform::HWND, int) { return false; }

bool CWindowShadow::RegisterClass() { return true; }
