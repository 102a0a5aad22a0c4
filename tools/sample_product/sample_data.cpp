// lumenix_sample_data FILE SIZE: writes SIZE deterministic pseudo-random bytes, a data file
// of the sample package that does not compress, so the download spans several blocks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumenix_sample_data FILE SIZE\n");
    return 2;
  }
  const uint64_t size = std::strtoull(argv[2], nullptr, 10);
  std::string data(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& byte : data) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    byte = static_cast<char>(x >> 24);
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "lumenix_sample_data: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
