/*
 * Builds identifiers and reads campaign values from the running program's file name.
 * CreateGuidString takes four 32-bit words straight from std::random_device and formats them as a
 * version-4, variant-1 GUID. CreateRandomId instead draws from a per-thread Mersenne Twister,
 * seeded with 256 bits on first use or reseeded through SeedRandomIdGenerator, and hashes the
 * draws with MD5. ParseSetupFileName strips the folder and extension from the executable path,
 * then sorts the underscore-separated words into option and source around a numeric piece.
 */
#include "foundation/identifiers.h"

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "foundation/md5.h"
#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "platform/ascii_case.h"
#include "platform/process.h"

std::string CreateGuidString() {
  std::random_device entropy;
  uint32_t words[4];
  for (uint32_t& word : words) word = entropy();
  const uint32_t data1 = words[0];
  const uint16_t data2 = static_cast<uint16_t>(words[1] >> 16);
  // Keeps the low 12 bits of words[1] and sets the top nibble to 4. data2 took the high 16 bits of
  // the same word, so the two fields share one draw without overlapping.
  const uint16_t data3 = static_cast<uint16_t>((words[1] & 0x0FFF) | 0x4000);  // version 4
  uint8_t data4[8];
  // Bytes 0-3 come from words[2] and bytes 4-7 from words[3], least significant byte first.
  for (int i = 0; i < 8; ++i) data4[i] = static_cast<uint8_t>(words[2 + i / 4] >> ((i % 4) * 8));
  data4[0] = static_cast<uint8_t>((data4[0] & 0x3F) | 0x80);  // variant 1
  char text[33];
  // 32 hex digits plus the terminator fill the 33-byte buffer exactly.
  std::snprintf(text, sizeof(text), "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

namespace {

// The id is 128 bits wide; a single 32-bit seed would allow only 2^32 different ids, so the
// generator takes 256 bits.
std::mt19937 SeededGenerator(const std::function<uint32_t()>& entropy) {
  std::array<uint32_t, 8> words;
  for (uint32_t& word : words) word = entropy();
  std::seed_seq seed(words.begin(), words.end());
  return std::mt19937(seed);
}

std::mt19937& IdGenerator() {
  // The generator is thread_local, so each thread seeds its own on its first call and no lock
  // guards it. The random_device is held through shared_ptr because std::function needs a copyable
  // callable, and random_device cannot be copied.
  thread_local std::mt19937 generator = SeededGenerator([entropy = std::make_shared<std::random_device>()] {
    return static_cast<uint32_t>((*entropy)());
  });
  return generator;
}

}  // namespace

void SeedRandomIdGenerator(const std::function<uint32_t()>& entropy) { IdGenerator() = SeededGenerator(entropy); }

std::string CreateRandomId() {
  std::mt19937& generator = IdGenerator();
  // Each draw fits in 15 bits, so bytes i*4+2 and i*4+3 are always zero. The 1024-byte buffer is
  // hashed as it is.
  std::uniform_int_distribution<int32_t> draw(0, 32767);
  unsigned char bytes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    const uint32_t value = static_cast<uint32_t>(draw(generator));
    bytes[i * 4] = static_cast<unsigned char>(value);
    bytes[i * 4 + 1] = static_cast<unsigned char>(value >> 8);
    bytes[i * 4 + 2] = static_cast<unsigned char>(value >> 16);
    bytes[i * 4 + 3] = static_cast<unsigned char>(value >> 24);
  }
  Md5Digest md5;
  unsigned char digest[16];
  md5.HashBuffer(bytes, sizeof(bytes), digest);
  return Md5Digest::ToHexString(digest);
}

void ParseSetupFileName(std::string* option, std::string* source) {
  std::wstring name = Utf8StringToWide(platform::GetExecutablePath());
  const size_t slash = name.find_last_of(L"/\\");
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  // Option words and the extension are names: ASCII case, whatever the locale.
  name = platform::AsciiLowered(std::move(name));
  // Only a real extension goes: a final ".exe", or a last dot after the last "_". The setup
  // file here usually has none, and its option words may hold dots ("v1.2").
  const size_t dot = name.rfind(L'.');
  const size_t underscore = name.rfind(L'_');
  // Examples: "setup_a_1.exe" becomes "setup_a_1"; "setup_a_1.zip" loses ".zip" because its dot
  // follows the last underscore; "setup_v1.2_3" is kept whole because its dot comes before an
  // underscore.
  if (name.size() > 4 && name.compare(name.size() - 4, 4, L".exe") == 0)
    name.resize(name.size() - 4);
  else if (dot != std::wstring::npos && dot > 0 && (underscore == std::wstring::npos || dot > underscore))
    name.resize(dot);

  std::vector<std::string> pieces;
  SplitString(&pieces, WideStringToOem(name), "_");
  std::string optionText, sourceText;
  bool numberSeen = false;
  // Starts at 1, so the word before the first underscore is never used. For
  // "setup_pro_v1.2_42_web_mail", where 42 counts as an integer piece, option becomes "pro_v1.2"
  // and source becomes "web_mail". Numeric pieces are dropped, and every word after the first
  // number goes to source.
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (IsIntegerString(pieces[i])) {
      numberSeen = true;
      continue;
    }
    std::string& text = numberSeen ? sourceText : optionText;
    if (!text.empty()) text += "_";
    text += pieces[i];
  }
  // With no numeric piece, neither output is touched, even when option words were collected.
  if (!numberSeen) return;
  if (option) *option = optionText;
  if (source) *source = sourceText;
}
