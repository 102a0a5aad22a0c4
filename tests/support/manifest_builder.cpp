/*
 * Makes repeatable test bytes from a xorshift generator: the same size and seed always give the
 * same bytes, each taken from bits 24 to 31 of the state.
 */
#include "tests/support/manifest_builder.h"

namespace testsupport {

std::string SeededContent(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    data[i] = static_cast<char>(x >> 24);
  }
  return data;
}

}  // namespace testsupport
