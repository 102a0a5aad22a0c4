/*
 * Provides libutil byte-string helpers that work in place on NUL-terminated char buffers:
 * trimming, line-break removal, an ASCII case change that steps over double-byte characters,
 * file-name and path sanitizing, hex conversion and a byte search. Output buffers come from the
 * caller and must be large enough. The hex readers reuse HexDigitValue from the string helpers.
 */
#include "foundation/utility/char_text.h"

#include <cstring>
#include <string>

#include "foundation/string_helpers.h"
#include "platform/ascii_case.h"
#include "platform/codepage.h"

namespace libutil {
namespace {

// Tab, line feed, carriage return, unit separator (31) and space.
bool IsTrimChar(unsigned char c) { return c == 9 || c == 10 || c == 13 || c == 31 || c == 32; }

// Drops '-' and '_' and upper-cases the rest, so "utf-8" and "UTF_8" both match.
bool AnsiPageIsUtf8() {
  std::string name;
  for (char c : platform::GetCodePageCharset(platform::CP_ACP))
    if (c != '-' && c != '_') name += static_cast<char>(ToUpperAscii(static_cast<unsigned char>(c)));
  return name == "UTF8";
}

char* ChangeCaseMbcs(char* text, bool upper) {
  if (!text) return text;
  // In UTF-8 every byte of a multi-byte sequence is 128 or more, so each ASCII byte is a
  // character of its own; only double-byte pages have trail bytes that look like letters.
  const bool doubleByteLeads = !AnsiPageIsUtf8();
  auto* p = reinterpret_cast<unsigned char*>(text);
  while (*p) {
    // A byte from 129 to 254 is taken as a lead byte and skipped together with its trail byte. A
    // lead byte right before the terminator ends the walk.
    if (doubleByteLeads && *p >= 129 && *p <= 254) {
      if (p[1] == '\0') break;
      p += 2;
      continue;
    }
    *p = static_cast<unsigned char>(upper ? ToUpperAscii(*p) : ToLowerAscii(*p));
    ++p;
  }
  return text;
}

}  // namespace

char* TrimA(char* text) {
  if (!text) return text;
  // The end is trimmed first, so the start scan and the memmove work on the shortened length. The
  // memmove also copies the terminator.
  size_t length = std::strlen(text);
  while (length > 0 && IsTrimChar(static_cast<unsigned char>(text[length - 1]))) --length;
  text[length] = '\0';
  size_t start = 0;
  while (start < length && IsTrimChar(static_cast<unsigned char>(text[start]))) ++start;
  if (start > 0) std::memmove(text, text + start, length - start + 1);
  return text;
}

char* RemoveLineBreaks(char* text) {
  if (!text) return text;
  char* out = text;
  // Copies every byte except CR and LF toward the front: "a\r\nb" becomes "ab".
  for (const char* p = text; *p; ++p) {
    if (*p != '\r' && *p != '\n') *out++ = *p;
  }
  *out = '\0';
  return text;
}

int ToUpperAscii(int c) { return platform::AsciiUpper(c); }
int ToLowerAscii(int c) { return platform::AsciiLower(c); }

char* UpperCaseMbcs(char* text) { return ChangeCaseMbcs(text, true); }
char* LowerCaseMbcs(char* text) { return ChangeCaseMbcs(text, false); }

char* EraseFront(char* text, size_t n) {
  if (!text || n == 0) return text;
  const size_t length = std::strlen(text);
  // An n at or past the length empties the text; "abcdef" with n = 2 gives "cdef".
  if (n >= length) {
    text[0] = '\0';
  } else {
    std::memmove(text, text + n, length - n + 1);
  }
  return text;
}

bool IsFileNameChar(int c) {
  const unsigned char u = static_cast<unsigned char>(c);
  // Bytes of 128 or more always count as name characters.
  if (u >= 128) return true;
  if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')) return true;
  // strchr would match the terminator for '\0', hence the separate test.
  return u != '\0' && std::strchr("$%'-_@{}()~!#&. ", u) != nullptr;
}

// Multi-byte characters of the ANSI page are bytes of 128 or more here, all of which
// the file-name set keeps, so a character-by-character walk keeps them whole.
void SanitizeFileNameA(const char* src, char* dst, bool trim) {
  if (!dst) return;
  if (!src) {
    dst[0] = '\0';
    return;
  }
  size_t i = 0;
  // dst receives as many bytes as src plus a terminator. A disallowed byte becomes a space, which
  // trim then removes at either end.
  for (; src[i]; ++i) dst[i] = IsFileNameChar(src[i]) ? src[i] : ' ';
  dst[i] = '\0';
  if (trim) TrimA(dst);
}

void SanitizePathA(const char* src, char* dst) {
  if (!dst) return;
  if (!src) {
    dst[0] = '\0';
    return;
  }
  size_t i = 0;
  for (; src[i]; ++i) {
    const char c = src[i];
    // A colon survives only as the second character, as in "C:\\x". Any other disallowed byte
    // becomes '_'.
    const bool keep = IsFileNameChar(c) || c == ' ' || c == '/' || c == '\\' || (c == ':' && i == 1);
    dst[i] = keep ? c : '_';
  }
  dst[i] = '\0';
}

char HexDigitUpper(int n) { return static_cast<char>(n < 10 ? '0' + n : 'A' + n - 10); }

int HexValueA(int c) { return HexDigitValue(c); }

int HexValueFast(int c) {
  // Expects a valid hex digit: lower case minus 87 maps 'a' to 10, digits minus 48, upper case
  // minus 55.
  if (c > '`') return c - 87;
  if (c <= '@') return c - 48;
  return c - 55;
}

void BytesToHexA(const unsigned char* data, char* out, size_t len) {
  if (!out) return;
  if (!data) {
    out[0] = '\0';
    return;
  }
  for (size_t i = 0; i < len; ++i) {
    // out needs 2 * len + 1 bytes; {0x0A, 0xFF} gives "0AFF".
    out[2 * i] = HexDigitUpper(data[i] >> 4);
    out[2 * i + 1] = HexDigitUpper(data[i] & 0x0F);
  }
  out[2 * len] = '\0';
}

void HexToBytesA(const char* hex, unsigned char* out, size_t len) {
  if (!out) return;
  std::memset(out, 0, len);
  if (!hex) return;
  const char* p = hex;
  // Reads two digits per byte from the left. An odd final digit is stored alone, so "ABC" gives
  // 0xAB and 0x0C, and later bytes stay zero.
  for (size_t i = 0; i < len && *p; ++i) {
    const int high = HexValueA(static_cast<unsigned char>(*p++));
    if (*p == '\0') {
      out[i] = static_cast<unsigned char>(high);
      break;
    }
    const int low = HexValueA(static_cast<unsigned char>(*p++));
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
}

void HexToBytesPadded(const char* hex, unsigned char* out, size_t len) {
  if (!out) return;
  std::memset(out, 0, len);
  if (!hex) return;
  const size_t digits = std::strlen(hex);
  const size_t total = 2 * len;
  // Right-aligns the digits in 2 * len places: "ABC" into 2 bytes gives 0x0A and 0xBC. Digits
  // beyond the capacity on the left are dropped.
  for (size_t i = 0; i < total; ++i) {
    // Digit i of the right-aligned text.
    if (i + digits < total) continue;
    const int value = HexValueA(static_cast<unsigned char>(hex[i + digits - total]));
    out[i / 2] = static_cast<unsigned char>(out[i / 2] | (i % 2 == 0 ? value << 4 : value));
  }
}

// Compares raw bytes over len, so the buffer may hold NULs; only the needle is measured with
// strlen. An empty needle matches at the buffer's start.
const char* FindBytes(const char* buffer, const char* needle, size_t len) {
  if (!buffer || !needle) return nullptr;
  const size_t n = std::strlen(needle);
  if (n > len) return nullptr;
  for (size_t i = 0; i + n <= len; ++i) {
    if (std::memcmp(buffer + i, needle, n) == 0) return buffer + i;
  }
  return nullptr;
}

}  // namespace libutil
