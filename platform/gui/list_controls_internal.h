// The window procedures of the built-in list and button classes.
#pragma once

#include <string>

#include "platform/gui/window.h"

namespace platform::detail {
// The procedure of a built-in list or button class (lower-case name), or null.
WNDPROC ListControlProc(const std::wstring& lowerClassName);
}  // namespace platform::detail
