// Case and character classes of ASCII, whatever the C library's locale: names, keys, headers
// and hex digits fold and compare this way. The input method sets LC_CTYPE from the
// environment for the whole process, and under a Turkish one tolower('I') is not 'i'. Text
// shown to the user (sorting, type-to-jump) follows the locale instead.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}
template <typename Char>
constexpr Char AsciiUpper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// A copy of a text (std::string, std::wstring) with its ASCII letters lowered (raised).
template <typename Text>
Text AsciiLowered(Text text) {
  for (auto& c : text) c = AsciiLower(c);
  return text;
}
template <typename Text>
Text AsciiUppered(Text text) {
  for (auto& c : text) c = AsciiUpper(c);
  return text;
}

// Compares as if every ASCII letter were lower case: negative, 0 or positive.
inline int CompareAsciiNoCase(std::string_view a, std::string_view b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i])), y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline bool EqualAsciiNoCase(std::string_view a, std::string_view b) { return CompareAsciiNoCase(a, b) == 0; }

constexpr bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlnum(int c) { return IsAsciiDigit(c) || IsAsciiAlpha(c); }
// Blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace platform
