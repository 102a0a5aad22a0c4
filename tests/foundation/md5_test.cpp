/*
 * Checks the project's MD5 code against OpenSSL's EVP digest and against fixed known vectors, for
 * in-memory buffers, piecewise updates, whole streams, streams read from their current position,
 * paths and per-block digest lists. Random inputs come from a seeded generator, so every run
 * hashes the same bytes. ReferenceMd5 yields uppercase hex, which CalcFileMd5Hex and
 * GetBlockMd5List results are compared with directly, while Md5Digest::ToHexString yields
 * lowercase and is compared after Lower. The file tests also require that whole-file hashing keeps
 * the stream position and that a read failure reports false instead of a digest.
 */
#include "foundation/md5.h"

#include <openssl/evp.h>

#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "platform/ascii_case.h"
#include "tests/support/temp_home.h"

namespace {

std::string ReferenceMd5(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest sets size to the digest length, 16 for MD5, so the loop below emits 32 characters.
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < size; ++i) {
    // High nibble first, so a byte 0xA5 becomes "A5".
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

std::string Lower(std::string text) { return platform::AsciiLowered(std::move(text)); }

FILE* WriteTemp(const SandboxHome& home, const std::string& name, const std::string& data) {
  const std::string path = home.Path(name);
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
  // Reopened for reading, so the caller gets a stream at offset 0 that holds exactly data.
  return std::fopen(path.c_str(), "rb");
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  // Each byte keeps the low 8 bits of one 32-bit draw, and the same seed always gives the same
  // bytes.
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

TEST(Md5Digest, Rfc1321Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, expected] : cases) {
    Md5Digest md5;
    unsigned char out[16];
    md5.HashBuffer(input, static_cast<unsigned>(std::strlen(input)), out);
    EXPECT_EQ(Md5Digest::ToHexString(out), expected) << input;
    // Digest() must hand back the same 16 bytes that HashBuffer wrote to out.
    EXPECT_EQ(0, std::memcmp(out, md5.Digest(), 16));
  }
}

TEST(Md5Digest, UpdatesInPiecesAcrossBlockBoundariesMatchOneBuffer) {
  const std::string data = RandomBytes(1000, 7);
  // The sizes sit around the 64-byte block and the 56-byte point where padding needs an extra
  // block, so buffered tails get exercised. With 64, the loop feeds 15 full pieces (960 bytes) and
  // then min(64, 40) = 40.
  for (unsigned piece : {1u, 55u, 56u, 63u, 64u, 65u, 129u}) {
    Md5Digest md5;
    Md5Context context;
    md5.Init(&context);
    // A zero-length update must leave the state unchanged.
    md5.Update(&context, data.data(), 0);
    for (size_t at = 0; at < data.size(); at += piece) {
      md5.Update(&context, data.data() + at, static_cast<unsigned>(std::min<size_t>(piece, data.size() - at)));
    }
    md5.Final(&context);
    EXPECT_EQ(Md5Digest::ToHexString(md5.Digest()), Lower(ReferenceMd5(data))) << piece;
  }
}

TEST(Md5Files, LargeRandomFileMatchesOpenSsl) {
  SandboxHome home;
  const std::string data = RandomBytes(3 * 1048576 + 5, 42);
  FILE* file = WriteTemp(home, "big.bin", data);
  ASSERT_TRUE(file);
  // CalcFileMd5Hex must hash the whole file regardless of this offset and put the position back
  // afterwards.
  std::fseek(file, 12345, SEEK_SET);
  char buffer[64];
  char* text = buffer;
  ASSERT_TRUE(CalcFileMd5Hex(file, &text, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), ReferenceMd5(data));
  EXPECT_EQ(std::ftell(file), 12345);  // position kept

  // From the middle only the rest is hashed.
  Md5Digest md5;
  unsigned char out[16];
  // HashFile, unlike CalcFileMd5Hex, reads from the current position, 12345, to the end.
  ASSERT_TRUE(md5.HashFile(file, out));
  EXPECT_EQ(Md5Digest::ToHexString(out), Lower(ReferenceMd5(data.substr(12345))));
  std::fclose(file);

  ASSERT_TRUE(md5.HashFilePath(home.Path("big.bin").c_str(), out));
  EXPECT_EQ(Md5Digest::ToHexString(out), Lower(ReferenceMd5(data)));
  // A path that cannot be opened yields false.
  EXPECT_FALSE(md5.HashFilePath(home.Path("missing.bin").c_str(), out));
}

TEST(Md5Files, CalcFileMd5HexNeedsRoomForTheTerminator) {
  SandboxHome home;
  FILE* file = WriteTemp(home, "empty.bin", "");
  char buffer[40];
  char* text = buffer;
  // 32 hex digits need a 33rd byte for the terminator, so a size of 32 is refused, as is a null
  // stream.
  EXPECT_FALSE(CalcFileMd5Hex(file, &text, 32));
  EXPECT_FALSE(CalcFileMd5Hex(nullptr, &text, 33));
  ASSERT_TRUE(CalcFileMd5Hex(file, &text, 33));
  EXPECT_STREQ(buffer, "D41D8CD98F00B204E9800998ECF8427E");
  std::fclose(file);
}

TEST(Md5Files, BlockListsAlignToTheBlockSize) {
  SandboxHome home;
  constexpr size_t kMiB = 1048576;
  struct Case {
    size_t size;
    size_t blocks;
  } const cases[] = {{0, 0}, {kMiB + 1, 2}, {2 * kMiB, 2}};
  for (const Case& c : cases) {
    const std::string data = RandomBytes(c.size, static_cast<unsigned>(c.size));
    FILE* file = WriteTemp(home, "blocks.bin", data);
    // Starting mid-file shows that the list covers the whole file and that the position is
    // restored.
    std::fseek(file, static_cast<long>(c.size / 2), SEEK_SET);
    // The list is appended to, so the entry already there must stay at index 0.
    std::vector<std::string> list = {"kept"};
    ASSERT_TRUE(GetBlockMd5List(file, static_cast<int>(kMiB), &list));
    ASSERT_EQ(list.size(), c.blocks + 1) << c.size;
    EXPECT_EQ(list[0], "kept");
    for (size_t i = 0; i < c.blocks; ++i) EXPECT_EQ(list[i + 1], ReferenceMd5(data.substr(i * kMiB, kMiB)));
    EXPECT_EQ(std::ftell(file), static_cast<long>(c.size / 2));
    std::fclose(file);
  }
}

TEST(Md5Files, FailuresInsteadOfPartialDigests) {
  SandboxHome home;
  FILE* file = WriteTemp(home, "one.bin", "x");
  std::vector<std::string> list;
  // Block sizes below 1 and a null stream are refused.
  EXPECT_FALSE(GetBlockMd5List(file, 0, &list));
  EXPECT_FALSE(GetBlockMd5List(file, -5, &list));
  EXPECT_FALSE(GetBlockMd5List(nullptr, 1024, &list));
  std::fclose(file);

  // A folder opens as a stream but every read fails.
  FILE* folder = std::fopen(home.Root().c_str(), "rb");
  ASSERT_TRUE(folder);
  Md5Digest md5;
  unsigned char out[16];
  // Each call below must report false rather than a digest of the bytes it managed to read.
  EXPECT_FALSE(md5.HashFile(folder, out));
  EXPECT_FALSE(GetBlockMd5List(folder, 1024, &list));
  // No entry, not even a partial one, is added on failure.
  EXPECT_TRUE(list.empty());
  char buffer[64];
  char* text = buffer;
  EXPECT_FALSE(CalcFileMd5Hex(folder, &text, sizeof(buffer)));
  std::fclose(folder);
  EXPECT_FALSE(md5.HashFile(nullptr, out));
}

}  // namespace
