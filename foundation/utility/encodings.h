// Conversions between UTF-8, the ANSI code page and wide text (one wide character per
// code point), with UTF-8 validated the strict way.
#pragma once

#include <string>

namespace libutil {

std::string WideToUtf8(const std::wstring& text);
// Invalid UTF-8 (overlong forms, surrogates, values above U+10FFFF, cut or stray
// sequences) gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
std::string UtilWideToAnsi(const std::wstring& text);
std::wstring UtilAnsiToWide(const std::string& text);
std::string UtilUtf8ToAnsi(const std::string& text);
std::string UtilAnsiToUtf8(const std::string& text);
// The C runtime's multibyte conversions (the locale set with setlocale); empty when the
// text cannot be converted.
std::wstring UtilNarrowToWideCrt(const std::string& text);
std::string UtilWideToNarrowCrt(const std::wstring& text);
bool IsValidUtf8(const std::string& text);

}  // namespace libutil
