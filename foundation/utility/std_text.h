// std::string text functions: trimming, prefix and suffix tests, left and right parts,
// case, URL coding, path endings and a random UUID text.
#pragma once

#include <string>

namespace libutil {

std::string& TrimLeftStd(std::string& text);
std::string& TrimRightStd(std::string& text);
std::string& TrimStd(std::string& text);
std::string TrimmedCopy(const std::string& text);

bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);

// The first (last) n characters, all of them when n exceeds the length. A negative n
// is increased by the length until it is not negative and taken from the other side.
std::string LeftChars(const std::string& text, int n);
std::string RightChars(const std::string& text, int n);

// Case is that of ASCII letters, whatever the locale (platform/ascii_case.h).
std::string ToUpperStd(std::string text);
std::string ToLowerStd(std::string text);
// Compares lower-cased copies: negative, 0 or positive.
int CompareNoCase(const std::string& a, const std::string& b);

std::string UrlEncodeStd(const std::string& text);
std::string UrlDecodeStd(const std::string& text);

// Appends "/" unless the path ends with "/" or "\"; a final "\" becomes "/".
std::string EnsureTrailingSlash(std::string path);
// out = the path up to and including its last "/" or "\"; unchanged when there is none.
void GetParentPathStd(const std::string& path, std::string* out);

// A random UUID as 36 lower-case characters with hyphens.
std::string CreateUuidString();

}  // namespace libutil
