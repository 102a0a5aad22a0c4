// The generator runs before the resource table is built: it has no resources.
#include "platform/resources.h"

namespace platform {
bool FindResourceData(const std::string&, int, const unsigned char**, size_t*) { return false; }
}  // namespace platform
