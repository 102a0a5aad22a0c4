#include "foundation/md5.h"

#include <bit>
#include <cstring>
#include <memory>

#include "platform/file.h"

namespace {

constexpr uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
constexpr uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
constexpr uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
constexpr uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The sine-derived constants of RFC 1321.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

void EncodeLe(unsigned char* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[i * 4] = static_cast<unsigned char>(in[i]);
    out[i * 4 + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[i * 4 + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[i * 4 + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

std::string UpperHex(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[i * 2] = kDigits[digest[i] >> 4];
    text[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

}  // namespace

Md5Digest::Md5Digest() { std::memset(digest_, 0, sizeof(digest_)); }

void Md5Digest::Init(Md5Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof(context->buffer));
}

// One step: a = b + ((a + f(b, c, d) + x + t) <<< s).
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = Rotl(a, s) + b

void Md5Digest::Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t x[16];
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(x, block, sizeof(x));
  } else {
    for (int i = 0; i < 16; ++i) {
      x[i] = static_cast<uint32_t>(block[i * 4]) | (static_cast<uint32_t>(block[i * 4 + 1]) << 8) |
             (static_cast<uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<uint32_t>(block[i * 4 + 3]) << 24);
    }
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Fully unrolled: the message index and shift of every step are constants.
  for (int i = 0; i < 16; i += 4) {
    MD5_STEP(F, a, b, c, d, x[i], kSine[i], 7);
    MD5_STEP(F, d, a, b, c, x[i + 1], kSine[i + 1], 12);
    MD5_STEP(F, c, d, a, b, x[i + 2], kSine[i + 2], 17);
    MD5_STEP(F, b, c, d, a, x[i + 3], kSine[i + 3], 22);
  }
  for (int i = 16; i < 32; i += 4) {
    MD5_STEP(G, a, b, c, d, x[(5 * i + 1) % 16], kSine[i], 5);
    MD5_STEP(G, d, a, b, c, x[(5 * i + 6) % 16], kSine[i + 1], 9);
    MD5_STEP(G, c, d, a, b, x[(5 * i + 11) % 16], kSine[i + 2], 14);
    MD5_STEP(G, b, c, d, a, x[(5 * i + 16) % 16], kSine[i + 3], 20);
  }
  for (int i = 32; i < 48; i += 4) {
    MD5_STEP(H, a, b, c, d, x[(3 * i + 5) % 16], kSine[i], 4);
    MD5_STEP(H, d, a, b, c, x[(3 * i + 8) % 16], kSine[i + 1], 11);
    MD5_STEP(H, c, d, a, b, x[(3 * i + 11) % 16], kSine[i + 2], 16);
    MD5_STEP(H, b, c, d, a, x[(3 * i + 14) % 16], kSine[i + 3], 23);
  }
  for (int i = 48; i < 64; i += 4) {
    MD5_STEP(I, a, b, c, d, x[(7 * i) % 16], kSine[i], 6);
    MD5_STEP(I, d, a, b, c, x[(7 * i + 7) % 16], kSine[i + 1], 10);
    MD5_STEP(I, c, d, a, b, x[(7 * i + 14) % 16], kSine[i + 2], 15);
    MD5_STEP(I, b, c, d, a, x[(7 * i + 21) % 16], kSine[i + 3], 21);
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP

void Md5Digest::Update(Md5Context* context, const void* data, unsigned length) {
  if (length == 0) return;
  const unsigned char* input = static_cast<const unsigned char*>(data);
  unsigned index = (context->count[0] >> 3) & 0x3F;
  const uint32_t bits = static_cast<uint32_t>(length) << 3;
  context->count[0] += bits;
  if (context->count[0] < bits) ++context->count[1];
  context->count[1] += static_cast<uint32_t>(length) >> 29;

  const unsigned partLength = 64 - index;
  unsigned i = 0;
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    Transform(context->state, context->buffer);
    for (i = partLength; i + 63 < length; i += 64) Transform(context->state, &input[i]);
    index = 0;
  }
  std::memcpy(&context->buffer[index], &input[i], length - i);
}

void Md5Digest::Final(Md5Context* context) {
  static const unsigned char kPadding[64] = {0x80};
  unsigned char bits[8];
  EncodeLe(bits, context->count, 2);
  const unsigned index = (context->count[0] >> 3) & 0x3F;
  const unsigned padLength = index < 56 ? 56 - index : 120 - index;
  Update(context, kPadding, padLength);
  Update(context, bits, 8);
  EncodeLe(digest_, context->state, 4);
  std::memset(context, 0, sizeof(*context));
}

void Md5Digest::HashBuffer(const void* data, unsigned length, unsigned char out[16]) {
  Md5Context context;
  Init(&context);
  Update(&context, data, length);
  Final(&context);
  std::memcpy(out, digest_, 16);
}

bool Md5Digest::HashFile(FILE* file, unsigned char out[16]) {
  if (!file) return false;
  Md5Context context;
  Init(&context);
  unsigned char chunk[1024];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) Update(&context, chunk, static_cast<unsigned>(n));
  if (std::ferror(file)) return false;
  Final(&context);
  std::memcpy(out, digest_, 16);
  return true;
}

bool Md5Digest::HashFilePath(const char* path, unsigned char out[16]) {
  if (!path || !platform::PathExists(path)) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  const bool ok = HashFile(file, out);
  std::fclose(file);
  return ok;
}

std::string Md5Digest::ToHexString(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[i * 2] = kDigits[digest[i] >> 4];
    text[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

bool CalcFileMd5Hex(FILE* file, char** out, int outSize) {
  if (!file || !out || !*out || outSize < 33) return false;
  const long position = std::ftell(file);
  std::rewind(file);
  std::memset(*out, 0, static_cast<size_t>(outSize));
  unsigned char digest[16];
  Md5Digest md5;
  const bool ok = md5.HashFile(file, digest);
  std::clearerr(file);
  std::fseek(file, position, SEEK_SET);
  if (!ok) return false;
  std::memcpy(*out, UpperHex(digest).c_str(), 33);
  return true;
}

bool GetBlockMd5List(FILE* file, int blockSize, std::vector<std::string>* out) {
  if (!file || !out || blockSize <= 0) return false;
  const long position = std::ftell(file);
  std::rewind(file);
  std::unique_ptr<unsigned char[]> block(new unsigned char[static_cast<size_t>(blockSize)]());
  const size_t before = out->size();
  Md5Digest md5;
  unsigned char digest[16];
  size_t n;
  while ((n = std::fread(block.get(), 1, static_cast<size_t>(blockSize), file)) > 0) {
    md5.HashBuffer(block.get(), static_cast<unsigned>(n), digest);
    out->push_back(UpperHex(digest));
  }
  const bool ok = !std::ferror(file);
  if (!ok) out->resize(before);
  std::clearerr(file);
  std::fseek(file, position, SEEK_SET);
  return ok;
}
