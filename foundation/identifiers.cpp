#include "foundation/identifiers.h"

#include <cstdio>
#include <cwctype>
#include <random>
#include <vector>

#include "foundation/md5.h"
#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "platform/process.h"

std::string CreateGuidString() {
  std::random_device entropy;
  uint32_t words[4];
  for (uint32_t& word : words) word = entropy();
  const uint32_t data1 = words[0];
  const uint16_t data2 = static_cast<uint16_t>(words[1] >> 16);
  const uint16_t data3 = static_cast<uint16_t>((words[1] & 0x0FFF) | 0x4000);  // version 4
  uint8_t data4[8];
  for (int i = 0; i < 8; ++i) data4[i] = static_cast<uint8_t>(words[2 + i / 4] >> ((i % 4) * 8));
  data4[0] = static_cast<uint8_t>((data4[0] & 0x3F) | 0x80);  // variant 1
  char text[33];
  std::snprintf(text, sizeof(text), "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return text;
}

std::string CreateRandomId() {
  thread_local std::mt19937 generator(std::random_device{}());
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
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) name = name.substr(0, dot);
  for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));

  std::vector<std::string> pieces;
  SplitString(&pieces, WideStringToOem(name), "_");
  std::string optionText, sourceText;
  bool numberSeen = false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (IsIntegerString(pieces[i])) {
      numberSeen = true;
      continue;
    }
    std::string& text = numberSeen ? sourceText : optionText;
    if (!text.empty()) text += "_";
    text += pieces[i];
  }
  if (!numberSeen) return;
  if (option) *option = optionText;
  if (source) *source = sourceText;
}
