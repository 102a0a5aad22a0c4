// MD5 (RFC 1321): the digest class, whole-file and per-block hex digests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The running state of one computation.
struct Md5Context {
  uint32_t count[2];   // hashed bits, low and high word
  uint32_t state[4];   // chaining words A, B, C, D
  unsigned char buffer[64];
};

class Md5Digest {
 public:
  Md5Digest();

  void Init(Md5Context* context);
  void Update(Md5Context* context, const void* data, unsigned length);
  // Pads, appends the bit count and writes the digest into this object.
  void Final(Md5Context* context);
  static void Transform(uint32_t state[4], const unsigned char block[64]);

  void HashBuffer(const void* data, unsigned length, unsigned char out[16]);
  // Hashes from the stream's current position to its end. false for a null stream or a
  // read error (a part of the file is never passed off as its digest).
  bool HashFile(FILE* file, unsigned char out[16]);
  bool HashFilePath(const char* path, unsigned char out[16]);

  // 32 lower-case hex digits.
  static std::string ToHexString(const unsigned char digest[16]);

  const unsigned char* Digest() const { return digest_; }

 private:
  unsigned char digest_[16];
};

// The whole file's digest as 32 upper-case hex digits + NUL into *out (outSize >= 33);
// the stream position is kept.
bool CalcFileMd5Hex(FILE* file, char** out, int outSize);

// Appends the upper-case hex digest of every blockSize-byte block from offset 0 (the
// last may be shorter). The stream position is kept. false for a null stream, a block
// size <= 0 or a read error.
bool GetBlockMd5List(FILE* file, int blockSize, std::vector<std::string>* out);
