// The generated resource table (see resources/CMakeLists.txt).
#pragma once

#include <cstddef>

#include "platform/resources.h"

namespace lumenix_resources {
extern const platform::ResourceEntry kResourceTable[];
extern const size_t kResourceCount;
}  // namespace lumenix_resources
