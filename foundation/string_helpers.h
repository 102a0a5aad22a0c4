// String helpers: replace, split, integer test, URL encoding, Base64.
#pragma once

#include <string>
#include <vector>

// Replaces every occurrence in place, never searching inserted text again; returns the text.
std::string ReplaceAll(std::string& text, std::string from, std::string to);
std::wstring ReplaceAllW(std::wstring& text, std::wstring from, std::wstring to);
std::string ReplaceAllCopy(const char* text, const char* from, const char* to);

// url + "?" + query, or the query put in front of the existing parameters.
std::string AppendUrlQuery(const std::string& url, const std::string& query);

// Splits at any separator character; appends the non-empty pieces; returns how many.
int SplitString(std::vector<std::string>* out, const std::string& text, const std::string& separators);
int SplitStringW(std::vector<std::wstring>* out, const std::wstring& text, const std::wstring& separators);
// Splits at the whole separator keeping empty pieces (none after a final separator).
std::vector<std::wstring> SplitWString(const std::wstring& text, const std::wstring& separator);

// True for a signed 32-bit integer with optional blanks around it.
bool IsIntegerString(std::string text);

char ToHexDigit(int value);
int HexDigitValue(int c);
std::string UrlEncode(const std::string& text);
std::string UrlDecode(const std::string& text);

std::string Base64Encode(const unsigned char* data, unsigned length);
std::string Base64Decode(const std::string& text);
bool IsBase64Char(unsigned char c);
