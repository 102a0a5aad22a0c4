// The calling thread's id, as the kernel numbers it (what trace lines print).
#pragma once

#include <cstdint>

namespace platform {

uint32_t GetCurrentThreadId();

}  // namespace platform
