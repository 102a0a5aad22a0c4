/*
 * Reads back only the PNG layout the window layer writes: chunks are walked and CRC-checked, the
 * IDAT data inflated with zlib, and each row turned into 0x00RRGGBB pixels; any deviation returns
 * an empty vector.
 */
#include "tests/support/png_reader.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace testsupport {
namespace {

// Big-endian 32-bit value at byte offset at, the order PNG uses for lengths, sizes and CRCs.
uint32_t U32(const std::string& s, size_t at) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

}  // namespace

std::vector<uint32_t> DecodePng(const std::string& png, int* width, int* height) {
  if (png.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return {};
  std::string idat;
  std::vector<std::string> types;
  // Each chunk is a 4-byte length, a 4-byte type, length data bytes and a 4-byte CRC over type and
  // data, so it takes 12 + length bytes.
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = U32(png, at);
    if (at + 12 + length > png.size()) return {};
    const std::string type = png.substr(at + 4, 4), data = png.substr(at + 8, length);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), 4 + length);
    if (crc != U32(png, at + 8 + length)) return {};
    types.push_back(type);
    if (type == "IHDR") {
      *width = static_cast<int>(U32(data, 0));
      *height = static_cast<int>(U32(data, 4));
      if (data.substr(8) != std::string("\x08\x02\x00\x00\x00", 5)) return {};
    } else if (type == "IDAT") {
      idat += data;
    }
    at += 12 + length;
  }
  // Exactly one IDAT is accepted, between IHDR and IEND.
  if (types != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return {};
  // One filter byte plus three bytes per pixel: width 4 gives 13 bytes a row.
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(*width);
  std::string raw(rowBytes * static_cast<size_t>(*height), '\0');
  uLongf rawSize = raw.size();
  if (uncompress(reinterpret_cast<Bytef*>(&raw[0]), &rawSize, reinterpret_cast<const Bytef*>(idat.data()),
                 idat.size()) != Z_OK ||
      rawSize != raw.size()) {
    return {};
  }
  std::vector<uint32_t> pixels;
  for (int y = 0; y < *height; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(raw.data()) + rowBytes * static_cast<size_t>(y);
    // Only filter type 0 is read, where the row's bytes are the samples themselves.
    if (row[0] != 0) return {};
    for (int x = 0; x < *width; ++x) pixels.push_back((row[1 + 3 * x] << 16) | (row[2 + 3 * x] << 8) | row[3 + 3 * x]);
  }
  return pixels;
}

std::vector<uint32_t> ReadPngFile(const std::string& path, int* width, int* height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodePng(png, width, height);
}

}  // namespace testsupport
