// Conversions between the ANSI and OEM code pages, UTF-8 and wide text.
#pragma once

#include <string>

// ANSI to wide, up to the first NUL.
std::wstring AnsiToWide(const std::string& text);
// ANSI to wide over the whole length (embedded NULs kept).
std::wstring AnsiStringToWide(const std::string& text);
// Wide to OEM (what the 7-Zip console side expects).
void WideToOem(const wchar_t* text, std::string* out);
std::string WideStringToOem(const std::wstring& text);
// Wide to ANSI over the whole length.
std::string WideToAnsi(const std::wstring& text);
// UTF-8 with our own encoder and decoder: every code point, none split.
std::string WideStringToUtf8(const std::wstring& text);
std::wstring Utf8StringToWide(const std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string AnsiToUtf8(const std::string& text);
