/*
 * Converts text between UTF-8, wide strings, the platform's ANSI code page and the C runtime's
 * locale encoding. ANSI and UTF-8 convert into each other by way of wide text, in two steps.
 */
#include "foundation/utility/encodings.h"

#include <utf8cpp/utf8.h>

#include <cstdlib>
#include <cwchar>
#include <iterator>
#include <vector>

#include "foundation/text_conversion.h"
#include "platform/codepage.h"

namespace libutil {

std::string WideToUtf8(const std::wstring& text) { return WideStringToUtf8(text); }

std::wstring Utf8ToWide(const std::string& text) {
  // Checking the whole text first lets the unchecked decoder run only on bytes already known to be
  // well formed.
  if (!utf8::is_valid(text.begin(), text.end())) return std::wstring();
  std::wstring out;
  // Each code point takes at least one byte, so the byte count bounds the result's length.
  out.reserve(text.size());
  utf8::unchecked::utf8to32(text.begin(), text.end(), std::back_inserter(out));
  return out;
}

std::string UtilWideToAnsi(const std::wstring& text) {
  return platform::WideToMultiByte(platform::CP_ACP, text.data(), text.size());
}

std::wstring UtilAnsiToWide(const std::string& text) {
  return platform::MultiByteToWide(platform::CP_ACP, text.data(), text.size());
}

std::string UtilUtf8ToAnsi(const std::string& text) { return UtilWideToAnsi(Utf8ToWide(text)); }

std::string UtilAnsiToUtf8(const std::string& text) { return WideToUtf8(UtilAnsiToWide(text)); }

std::wstring UtilNarrowToWideCrt(const std::string& text) {
  // Each multibyte character yields at most one wide character, so the text's length plus a
  // terminator is enough.
  std::vector<wchar_t> buffer(text.size() + 1);
  const size_t n = std::mbstowcs(buffer.data(), text.c_str(), buffer.size());
  if (n == static_cast<size_t>(-1)) return std::wstring();
  // When n fills the whole buffer no terminator was written, so the length is capped at size - 1.
  return std::wstring(buffer.data(), n < buffer.size() ? n : buffer.size() - 1);
}

std::string UtilWideToNarrowCrt(const std::wstring& text) {
  // The conversion itself tells the size: a character may take more than two bytes.
  const size_t needed = std::wcstombs(nullptr, text.c_str(), 0);
  if (needed == static_cast<size_t>(-1)) return std::string();
  std::vector<char> buffer(needed + 1);
  const size_t n = std::wcstombs(buffer.data(), text.c_str(), buffer.size());
  if (n == static_cast<size_t>(-1)) return std::string();
  return std::string(buffer.data(), n);
}

bool IsValidUtf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

}  // namespace libutil
