/*
 * Provides shared text utilities: in-place and copying replace, splitting on a character set or on
 * a whole separator, an integer test, form-style URL encoding and decoding, and Base64 over the
 * standard alphabet. Template helpers serve narrow and wide strings alike, so each narrow function
 * and its W twin behave the same. The hex digit helpers are what UrlEncode and UrlDecode use for
 * %XX escapes.
 */
#include "foundation/string_helpers.h"

#include <climits>
#include <cstring>
#include <sstream>

#include "platform/ascii_case.h"

namespace {

// Index i holds the character for the six-bit value i; Base64Decode maps back with find.
const std::string kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename Str>
Str& ReplaceAllIn(Str& text, const Str& from, const Str& to) {
  if (from.empty()) return text;  // nothing to find; searching would never advance
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != Str::npos) {
    text.replace(pos, from.size(), to);
    // Resuming past the inserted text means replacing "a" with "aa" in "aa" gives "aaaa" instead
    // of looping forever.
    pos += to.size();
  }
  return text;
}

template <typename Str>
int SplitAny(std::vector<Str>* out, const Str& text, const Str& separators) {
  // A null output, an empty text or no separators adds nothing and returns 0.
  if (!out || text.empty() || separators.empty()) return 0;
  int count = 0;
  size_t start = 0;
  // start can reach text.size() after a trailing separator, and the stop > start test drops that
  // empty piece. So ",a,,b," yields "a" and "b" and returns 2.
  while (start <= text.size()) {
    const size_t end = text.find_first_of(separators, start);
    const size_t stop = end == Str::npos ? text.size() : end;
    if (stop > start) {
      out->push_back(text.substr(start, stop - start));
      ++count;
    }
    if (end == Str::npos) break;
    start = end + 1;
  }
  return count;
}

bool IsUnreserved(unsigned char c) {
  return platform::IsAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

}  // namespace

// The copy is taken after the in-place change, so text and the result match.
std::string ReplaceAll(std::string& text, std::string from, std::string to) {
  return ReplaceAllIn(text, from, to);
}

std::wstring ReplaceAllW(std::wstring& text, std::wstring from, std::wstring to) {
  return ReplaceAllIn(text, from, to);
}

// Null arguments count as empty, and an empty from leaves the text unchanged.
std::string ReplaceAllCopy(const char* text, const char* from, const char* to) {
  std::string result = text ? text : "";
  // Resuming behind the inserted text keeps a replacement from matching inside itself.
  ReplaceAllIn(result, std::string(from ? from : ""), std::string(to ? to : ""));
  return result;
}

std::string AppendUrlQuery(const std::string& url, const std::string& query) {
  if (url.find('?') == std::string::npos) return url + "?" + query;
  std::string result = url;
  return ReplaceAll(result, "?", "?" + query + "&");
}

int SplitString(std::vector<std::string>* out, const std::string& text, const std::string& separators) {
  return SplitAny(out, text, separators);
}

int SplitStringW(std::vector<std::wstring>* out, const std::wstring& text, const std::wstring& separators) {
  return SplitAny(out, text, separators);
}

// L"a,,b," with L"," gives "a", "" and "b"; the loop stops once start reaches the end.
std::vector<std::wstring> SplitWString(const std::wstring& text, const std::wstring& separator) {
  std::vector<std::wstring> pieces;
  if (text.empty() || separator.empty()) return pieces;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(separator, start);
    if (end == std::wstring::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
  return pieces;
}

// The extraction fails on text without a leading number and on values outside int. Any non-blank
// character left after the number, as in "12a", makes the result false.
bool IsIntegerString(std::string text) {
  std::istringstream in(text);
  int value = 0;
  if (!(in >> value)) return false;
  char rest = 0;
  return !(in >> rest);
}

// Expects 0 to 15: 11 gives 'B'.
char ToHexDigit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

// Letters run past f, so 'g' gives 16 and 'z' gives 35. Any other character is returned as its own
// code.
int HexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return c;
}

std::string UrlEncode(const std::string& text) {
  std::string out;
  // Three bytes per input byte is the size when every byte needs a %XX escape.
  out.reserve(text.size() * 3);
  // Letters, digits and -_.~ stay, a space becomes '+', and every other byte becomes %XX in
  // upper-case hex. So "a b/" gives "a+b%2F".
  for (unsigned char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(ToHexDigit(c >> 4));
      out.push_back(ToHexDigit(c & 0x0F));
    }
  }
  return out;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(16 * HexDigitValue(text[i + 1]) + HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool IsBase64Char(unsigned char c) { return platform::IsAsciiAlnum(c) || c == '+' || c == '/'; }

std::string Base64Encode(const unsigned char* data, unsigned length) {
  std::string out;
  if (!data || length == 0) return out;
  // Four characters per started group of three bytes: 5 bytes reserve 8.
  out.reserve((length + 2) / 3 * 4);
  unsigned i = 0;
  // Each full three-byte group becomes four characters: "Man" gives "TWFu".
  for (; i + 3 <= length; i += 3) {
    const unsigned char b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    out.push_back(kBase64Alphabet[b0 >> 2]);
    out.push_back(kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out.push_back(kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)]);
    out.push_back(kBase64Alphabet[b2 & 0x3F]);
  }
  // One leftover byte gives two characters and "=="; two give three characters and "=". So "Ma"
  // gives "TWE=".
  const unsigned rest = length - i;
  if (rest > 0) {
    const unsigned char b0 = data[i], b1 = rest > 1 ? data[i + 1] : 0;
    out.push_back(kBase64Alphabet[b0 >> 2]);
    out.push_back(kBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
    out.push_back(rest > 1 ? kBase64Alphabet[(b1 & 0x0F) << 2] : '=');
    out.push_back('=');
  }
  return out;
}

// Decoding stops at the first '=' or at any character outside the alphabet, such as a blank or a
// line break.
std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned char group[4];
  int n = 0;
  for (unsigned char c : text) {
    if (c == '=' || !IsBase64Char(c)) break;
    // IsBase64Char has already checked c, so find succeeds and the index fits a byte.
    group[n++] = static_cast<unsigned char>(kBase64Alphabet.find(static_cast<char>(c)));
    if (n == 4) {
      // The char casts drop the bits shifted above the low eight.
      out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
      out.push_back(static_cast<char>((group[1] << 4) | (group[2] >> 2)));
      out.push_back(static_cast<char>((group[2] << 6) | group[3]));
      n = 0;
    }
  }
  // A trailing group of two characters yields one byte and three yield two; a lone character
  // yields nothing.
  if (n >= 2) out.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
  if (n == 3) out.push_back(static_cast<char>((group[1] << 4) | (group[2] >> 2)));
  return out;
}
