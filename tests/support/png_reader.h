// A strict reader of the PNG files the window layer writes (platform/gui/png_file.h), for
// tests that look at a saved screenshot's pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Signature, IHDR (8-bit RGB), IDAT, IEND, every CRC checked, rows with filter 0: the
// pixels as 0x00RRGGBB, row-major; empty on any fault.
std::vector<uint32_t> DecodePng(const std::string& png, int* width, int* height);

// The file's pixels; empty when it cannot be read or decoded.
std::vector<uint32_t> ReadPngFile(const std::string& path, int* width, int* height);

}  // namespace testsupport
