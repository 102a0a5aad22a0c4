/*
 * Turns 0x00RRGGBB pixels into PNG bytes and writes them to a file. EncodePng packs each row
 * behind a filter byte and deflates the rows with zlib. It then wraps the result in IHDR, IDAT and
 * IEND chunks through PutChunk. WritePngFile encodes first and writes only a non-empty result.
 */
#include "platform/gui/png_file.h"

#include <zlib.h>

#include "platform/file.h"

namespace platform {
namespace {

// Most significant byte first (shifts 24, 16, 8, 0), the byte order PNG uses for every length and
// size.
void PutU32(std::string* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

void PutChunk(std::string* out, const char type[4], const std::string& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so it starts where the type is
  // appended.
  const size_t typeAt = out->size();
  out->append(type, 4);
  out->append(data);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out->data() + typeAt), static_cast<uInt>(4 + data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const std::vector<uint32_t>& pixels, int width, int height) {
  // Each row: filter byte 0 then RGB; the zlib stream and the chunk length must fit 32 bits.
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535 ||
      pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return {};
  }
  // For example, width 3 gives 10 bytes a row: a zero filter byte, then three RGB triples.
  const size_t rowBytes = 1 + 3 * static_cast<size_t>(width);
  // The zero fill leaves each row's filter byte at 0, meaning no filter.
  std::string raw(rowBytes * static_cast<size_t>(height), '\0');
  for (int y = 0; y < height; ++y) {
    char* row = &raw[rowBytes * static_cast<size_t>(y)];
    const uint32_t* source = &pixels[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int x = 0; x < width; ++x) {
      // The top byte of each pixel is dropped.
      row[1 + 3 * x] = static_cast<char>((source[x] >> 16) & 0xFF);
      row[2 + 3 * x] = static_cast<char>((source[x] >> 8) & 0xFF);
      row[3 + 3 * x] = static_cast<char>(source[x] & 0xFF);
    }
  }
  // compressBound is zlib's worst-case output size, so one call fits; the buffer shrinks to the
  // real size afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return {};
  }
  packed.resize(packedSize);

  std::string header;
  PutU32(&header, static_cast<uint32_t>(width));
  PutU32(&header, static_cast<uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  PutChunk(&png, "IHDR", header);
  PutChunk(&png, "IDAT", packed);
  PutChunk(&png, "IEND", std::string());
  return png;
}

bool WritePngFile(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  const std::string png = EncodePng(pixels, width, height);
  // An empty result means EncodePng rejected the sizes or compression failed.
  if (png.empty() || path.empty()) return false;
  return ReplaceFileContents(path, png, 0644, false);
}

}  // namespace platform
