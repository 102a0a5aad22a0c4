/*
 * Computes MD5 digests of a buffer, of a stream or file path, and of each fixed-size block of a
 * stream. Every hash runs Init, then Update as many times as needed, then Final on an Md5Context.
 * Update buffers partial 64-byte blocks and passes each full block to Transform. Final pads,
 * appends the bit count and writes the digest into the object's digest_, which HashBuffer and
 * HashFile then copy to the caller. The free stream helpers rewind first and seek back afterwards,
 * so they hash the whole file whatever the caller's position.
 */
#include "foundation/md5.h"

#include <bit>
#include <cstring>
#include <memory>

#include "platform/file.h"

namespace {

// The round functions, each written for the shortest chain through x, the word the step
// before produced: F's (y ^ z) and G's (y & ~z) and I's ~z do not wait for it. G's two
// halves never share a set bit, so their sum is their OR.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (y & ~z) + (x & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ (y ^ z); }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// Every shift the steps pass lies between 4 and 23, so neither (x << n) nor (x >> (32 - n)) ever
// shifts by 0 or 32.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Message word k of a block, little-endian, from any alignment.
inline uint32_t Word(const unsigned char* block, int k) {
  const unsigned char* p = block + k * 4;
  // On a little-endian host the four bytes are already in word order, so one memcpy does it;
  // elsewhere the word is built byte by byte, low byte first.
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
  } else {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
  }
}

// Writes each word least significant byte first. For example 0x67452301 becomes 01 23 45 67. Final
// uses this for the bit count and for the digest.
void EncodeLe(unsigned char* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[i * 4] = static_cast<unsigned char>(in[i]);
    out[i * 4 + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[i * 4 + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[i * 4 + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

// Upper-case twin of ToHexString, used by the two stream helpers. The high nibble comes first, so
// byte 0xA5 becomes "A5".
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

// Zeroed so Digest() returns 16 zero bytes until the first Final.
Md5Digest::Md5Digest() { std::memset(digest_, 0, sizeof(digest_)); }

// The four chaining words are RFC 1321's initial values. The bit count starts at zero, and
// Update's buffer index is derived from it.
void Md5Digest::Init(Md5Context* context) {
  context->count[0] = context->count[1] = 0;
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
  std::memset(context->buffer, 0, sizeof(context->buffer));
}

// One step: a = b + ((a + f(b, c, d) + x[k] + t) <<< s). The word and the constant are
// added first: they do not wait for b, the result of the step before.
#define MD5_STEP(f, a, b, c, d, k, t, s) \
  a += Word(block, k) + (t);              \
  a += f(b, c, d);                        \
  a = Rotl(a, s) + b

void Md5Digest::Transform(uint32_t state[4], const unsigned char block[64]) {
  // The steps work on copies. The block's result is added back into state at the end, and that sum
  // chains one block to the next.
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Unrolled by hand: every step's word index, constant (RFC 1321's sine-derived table)
  // and shift is a literal, so the steps compile to straight-line register code.
  MD5_STEP(F, a, b, c, d,  0, 0xd76aa478u, 7);
  MD5_STEP(F, d, a, b, c,  1, 0xe8c7b756u, 12);
  MD5_STEP(F, c, d, a, b,  2, 0x242070dbu, 17);
  MD5_STEP(F, b, c, d, a,  3, 0xc1bdceeeu, 22);
  MD5_STEP(F, a, b, c, d,  4, 0xf57c0fafu, 7);
  MD5_STEP(F, d, a, b, c,  5, 0x4787c62au, 12);
  MD5_STEP(F, c, d, a, b,  6, 0xa8304613u, 17);
  MD5_STEP(F, b, c, d, a,  7, 0xfd469501u, 22);
  MD5_STEP(F, a, b, c, d,  8, 0x698098d8u, 7);
  MD5_STEP(F, d, a, b, c,  9, 0x8b44f7afu, 12);
  MD5_STEP(F, c, d, a, b, 10, 0xffff5bb1u, 17);
  MD5_STEP(F, b, c, d, a, 11, 0x895cd7beu, 22);
  MD5_STEP(F, a, b, c, d, 12, 0x6b901122u, 7);
  MD5_STEP(F, d, a, b, c, 13, 0xfd987193u, 12);
  MD5_STEP(F, c, d, a, b, 14, 0xa679438eu, 17);
  MD5_STEP(F, b, c, d, a, 15, 0x49b40821u, 22);

  MD5_STEP(G, a, b, c, d,  1, 0xf61e2562u, 5);
  MD5_STEP(G, d, a, b, c,  6, 0xc040b340u, 9);
  MD5_STEP(G, c, d, a, b, 11, 0x265e5a51u, 14);
  MD5_STEP(G, b, c, d, a,  0, 0xe9b6c7aau, 20);
  MD5_STEP(G, a, b, c, d,  5, 0xd62f105du, 5);
  MD5_STEP(G, d, a, b, c, 10, 0x02441453u, 9);
  MD5_STEP(G, c, d, a, b, 15, 0xd8a1e681u, 14);
  MD5_STEP(G, b, c, d, a,  4, 0xe7d3fbc8u, 20);
  MD5_STEP(G, a, b, c, d,  9, 0x21e1cde6u, 5);
  MD5_STEP(G, d, a, b, c, 14, 0xc33707d6u, 9);
  MD5_STEP(G, c, d, a, b,  3, 0xf4d50d87u, 14);
  MD5_STEP(G, b, c, d, a,  8, 0x455a14edu, 20);
  MD5_STEP(G, a, b, c, d, 13, 0xa9e3e905u, 5);
  MD5_STEP(G, d, a, b, c,  2, 0xfcefa3f8u, 9);
  MD5_STEP(G, c, d, a, b,  7, 0x676f02d9u, 14);
  MD5_STEP(G, b, c, d, a, 12, 0x8d2a4c8au, 20);

  MD5_STEP(H, a, b, c, d,  5, 0xfffa3942u, 4);
  MD5_STEP(H, d, a, b, c,  8, 0x8771f681u, 11);
  MD5_STEP(H, c, d, a, b, 11, 0x6d9d6122u, 16);
  MD5_STEP(H, b, c, d, a, 14, 0xfde5380cu, 23);
  MD5_STEP(H, a, b, c, d,  1, 0xa4beea44u, 4);
  MD5_STEP(H, d, a, b, c,  4, 0x4bdecfa9u, 11);
  MD5_STEP(H, c, d, a, b,  7, 0xf6bb4b60u, 16);
  MD5_STEP(H, b, c, d, a, 10, 0xbebfbc70u, 23);
  MD5_STEP(H, a, b, c, d, 13, 0x289b7ec6u, 4);
  MD5_STEP(H, d, a, b, c,  0, 0xeaa127fau, 11);
  MD5_STEP(H, c, d, a, b,  3, 0xd4ef3085u, 16);
  MD5_STEP(H, b, c, d, a,  6, 0x04881d05u, 23);
  MD5_STEP(H, a, b, c, d,  9, 0xd9d4d039u, 4);
  MD5_STEP(H, d, a, b, c, 12, 0xe6db99e5u, 11);
  MD5_STEP(H, c, d, a, b, 15, 0x1fa27cf8u, 16);
  MD5_STEP(H, b, c, d, a,  2, 0xc4ac5665u, 23);

  MD5_STEP(I, a, b, c, d,  0, 0xf4292244u, 6);
  MD5_STEP(I, d, a, b, c,  7, 0x432aff97u, 10);
  MD5_STEP(I, c, d, a, b, 14, 0xab9423a7u, 15);
  MD5_STEP(I, b, c, d, a,  5, 0xfc93a039u, 21);
  MD5_STEP(I, a, b, c, d, 12, 0x655b59c3u, 6);
  MD5_STEP(I, d, a, b, c,  3, 0x8f0ccc92u, 10);
  MD5_STEP(I, c, d, a, b, 10, 0xffeff47du, 15);
  MD5_STEP(I, b, c, d, a,  1, 0x85845dd1u, 21);
  MD5_STEP(I, a, b, c, d,  8, 0x6fa87e4fu, 6);
  MD5_STEP(I, d, a, b, c, 15, 0xfe2ce6e0u, 10);
  MD5_STEP(I, c, d, a, b,  6, 0xa3014314u, 15);
  MD5_STEP(I, b, c, d, a, 13, 0x4e0811a1u, 21);
  MD5_STEP(I, a, b, c, d,  4, 0xf7537e82u, 6);
  MD5_STEP(I, d, a, b, c, 11, 0xbd3af235u, 10);
  MD5_STEP(I, c, d, a, b,  2, 0x2ad7d2bbu, 15);
  MD5_STEP(I, b, c, d, a,  9, 0xeb86d391u, 21);
  // This feed-forward makes the new state the old state plus the rounds' output. Without it, the
  // state would be replaced rather than chained.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_STEP

void Md5Digest::Update(Md5Context* context, const void* data, unsigned length) {
  if (length == 0) return;
  const unsigned char* input = static_cast<const unsigned char*>(data);
  // Bytes already waiting in the buffer: the bit count over 8, modulo 64. After 100 bytes the
  // count is 800 bits, and 800 >> 3 = 100, 100 & 63 = 36.
  unsigned index = (context->count[0] >> 3) & 0x3F;
  // The 64-bit bit count is kept as two words. The low word can wrap, so a sum smaller than what
  // was added means a carry into the high word.
  const uint32_t bits = static_cast<uint32_t>(length) << 3;
  context->count[0] += bits;
  if (context->count[0] < bits) ++context->count[1];
  // Shifting length left by 3 drops its top 3 bits, so they go to the high word here. A length of
  // 0x20000000 bytes gives bits = 0 and adds 1 to count[1].
  context->count[1] += static_cast<uint32_t>(length) >> 29;

  const unsigned partLength = 64 - index;
  unsigned i = 0;
  // With 36 bytes buffered, partLength is 28. An input of at least 28 bytes completes the buffered
  // block first, then whole 64-byte blocks are transformed straight from the input without
  // copying.
  if (length >= partLength) {
    std::memcpy(&context->buffer[index], input, partLength);
    Transform(context->state, context->buffer);
    for (i = partLength; i + 63 < length; i += 64) Transform(context->state, &input[i]);
    index = 0;
  }
  // Whatever is left, fewer than 64 bytes, waits in the buffer for the next Update or Final.
  std::memcpy(&context->buffer[index], &input[i], length - i);
}

void Md5Digest::Final(Md5Context* context) {
  static const unsigned char kPadding[64] = {0x80};
  unsigned char bits[8];
  // The count is encoded before padding, because the two Update calls below advance it.
  EncodeLe(bits, context->count, 2);
  const unsigned index = (context->count[0] >> 3) & 0x3F;
  // The padding brings the buffered length to 56 modulo 64, leaving room for the 8 count bytes. At
  // index 36 it is 20 bytes. At index 60 it is 60 bytes, so 120 bytes finish two blocks.
  const unsigned padLength = index < 56 ? 56 - index : 120 - index;
  Update(context, kPadding, padLength);
  Update(context, bits, 8);
  EncodeLe(digest_, context->state, 4);
  // The context is wiped, so it must be passed to Init again before any reuse.
  std::memset(context, 0, sizeof(*context));
}

// The context lives on the stack, and only one Final writes digest_ before it is copied out.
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
  // fread returns 0 both at end of file and on a read error. ferror tells them apart, and on an
  // error Final is skipped, so out and digest_ are left as they were.
  if (std::ferror(file)) return false;
  Final(&context);
  std::memcpy(out, digest_, 16);
  return true;
}

bool Md5Digest::HashFilePath(const char* path, unsigned char out[16]) {
  if (!path || !platform::PathExists(path)) return false;
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  // The stream's own buffer is one file-system block: a 1.4 GB package would cost a read
  // call every 4 KiB. HashFile still takes 1024 bytes at a time, from this larger buffer.
  constexpr size_t kStreamBuffer = 64 * 1024;
  // setvbuf has to come before the first read on the stream. The buffer is released only when this
  // function returns, after fclose has stopped the stream from using it.
  std::unique_ptr<char[]> buffer(new char[kStreamBuffer]);
  std::setvbuf(file, buffer.get(), _IOFBF, kStreamBuffer);
  const bool ok = HashFile(file, out);
  std::fclose(file);
  return ok;
}

// Lower-case form of the digest, two digits per byte with the high nibble first.
std::string Md5Digest::ToHexString(const unsigned char digest[16]) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(32, '0');
  for (int i = 0; i < 16; ++i) {
    text[i * 2] = kDigits[digest[i] >> 4];
    text[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

// outSize must leave room for 32 digits and the NUL.
bool CalcFileMd5Hex(FILE* file, char** out, int outSize) {
  if (!file || !out || !*out || outSize < 33) return false;
  const long position = std::ftell(file);
  std::rewind(file);
  // *out is zeroed first, so on a read failure it holds an empty string rather than old text.
  std::memset(*out, 0, static_cast<size_t>(outSize));
  unsigned char digest[16];
  Md5Digest md5;
  const bool ok = md5.HashFile(file, digest);
  // The end-of-file or error flag the hash left behind is cleared before the seek restores the
  // caller's position.
  std::clearerr(file);
  std::fseek(file, position, SEEK_SET);
  if (!ok) return false;
  // Copies 33 bytes: the 32 digits plus the terminating NUL from c_str().
  std::memcpy(*out, UpperHex(digest).c_str(), 33);
  return true;
}

bool GetBlockMd5List(FILE* file, int blockSize, std::vector<std::string>* out) {
  if (!file || !out || blockSize <= 0) return false;
  const long position = std::ftell(file);
  std::rewind(file);
  // The block is sized once and reused for every read. A short final read is hashed with its own
  // length n, so stale bytes past n are never included.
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
  // On a read error, only the entries this call appended are dropped, and whatever the caller
  // already had in out stays.
  if (!ok) out->resize(before);
  std::clearerr(file);
  std::fseek(file, position, SEEK_SET);
  return ok;
}
