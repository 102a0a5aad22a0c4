/*
 * Reads and writes the block's fields in place: integers as little-endian bytes, text as
 * NUL-padded fixed-width fields.
 */
#include "package/setup_info.h"

#include <cstring>

void SetupInfo::Reset() {
  std::memset(bytes, 0, sizeof(bytes));
  std::memcpy(bytes, kSignature, 8);
}

uint64_t SetupInfo::GetU64(size_t at) const {
  uint64_t value = 0;
  // Builds the value from the highest byte down, so bytes 01 00 00 00 00 00 00 00 at the offset
  // give 1.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[at + static_cast<size_t>(i)];
  return value;
}

void SetupInfo::SetU64(size_t at, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string SetupInfo::GetText(size_t at, size_t width) const {
  const char* start = reinterpret_cast<const char*>(bytes + at);
  const void* end = std::memchr(start, 0, width);
  return std::string(start, end ? static_cast<const char*>(end) - start : width);
}

void SetupInfo::SetText(size_t at, size_t width, const std::string& text) {
  std::memset(bytes + at, 0, width);
  std::memcpy(bytes + at, text.data(), text.size() < width ? text.size() : width - 1);
}

int32_t SetupInfo::Is64BitFlag() const {
  uint32_t value = 0;
  // The four bytes are read little-endian and reinterpreted as signed, so FF FF FF FF gives -1.
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[kIs64BitAt + static_cast<size_t>(i)];
  return static_cast<int32_t>(value);
}

void SetupInfo::Set64BitFlag(int32_t flag) {
  const uint32_t value = static_cast<uint32_t>(flag);
  for (size_t i = 0; i < 4; ++i) bytes[kIs64BitAt + i] = static_cast<unsigned char>(value >> (8 * i));
}
