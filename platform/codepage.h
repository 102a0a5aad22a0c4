// Narrow <-> wide conversion for the "ANSI" and "OEM" code pages, which here are
// configurable narrow charsets (the locale's charset by default), and UTF-8.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

enum CodePage : unsigned {
  CP_ACP = 0,       // the "ANSI" page
  CP_OEMCP = 1,     // the "OEM" page (what 7-Zip's console side expects)
  CP_UTF8 = 65001,
};

// Narrow text to wide text. Invalid input bytes become U+FFFD; conversion goes on.
std::wstring MultiByteToWide(CodePage page, const char* text, size_t length);
std::wstring MultiByteToWide(CodePage page, const std::string& text);

// Wide text to narrow text. A character the target cannot hold becomes "?"; conversion goes on.
std::string WideToMultiByte(CodePage page, const wchar_t* text, size_t length);
std::string WideToMultiByte(CodePage page, const std::wstring& text);

// Sets the iconv charset behind CP_ACP or CP_OEMCP (for example "CP1252", "CP437");
// an empty name goes back to the locale's charset.
void SetCodePageCharset(CodePage page, const std::string& charset);
// The charset in force for a page ("UTF-8" for CP_UTF8).
std::string GetCodePageCharset(CodePage page);

// Native paths are UTF-8 bytes; these convert between them and wide paths.
std::string ToNativePath(const std::wstring& path);
std::wstring FromNativePath(const std::string& path);

}  // namespace platform
