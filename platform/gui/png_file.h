// PNG encoding of 0x00RRGGBB pixels (8-bit RGB, no interlace), for window screenshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The PNG bytes of a width x height image, row-major; empty when the sizes do not match the
// pixels or do not fit the format.
std::string EncodePng(const std::vector<uint32_t>& pixels, int width, int height);

// Writes EncodePng's bytes to path through a temporary file and a rename, so a reader never
// sees half an image; false when there is nothing to write or the file cannot be written.
bool WritePngFile(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace platform
