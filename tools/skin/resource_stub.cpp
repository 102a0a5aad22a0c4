// For programs that run before the resource table is built (the skin generator) or do not
// need it (the fuzz targets): no resources.
#include "platform/resources.h"

namespace platform {
bool FindResourceData(const std::string&, int, const unsigned char**, size_t*) { return false; }
}  // namespace platform
