/*
 * Helpers on std::string: most either work in place and return the same string or return a new
 * one. Case and comparison are handed to the platform's ASCII routines and URL coding to
 * string_helpers. LeftChars and RightChars share Normalise, which turns a count into a
 * non-negative length and reports whether the other end is to be used.
 */
#include "foundation/utility/std_text.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>


#include "foundation/string_helpers.h"
#include "platform/ascii_case.h"

namespace libutil {
namespace {

bool IsSpace(char c) { return platform::IsAsciiSpace(static_cast<unsigned char>(c)); }

// n made non-negative the way both part functions share: a negative count is raised by
// the length until it is not negative, and then counts from the other end.
bool Normalise(const std::string& text, int* n, bool* otherSide) {
  *otherSide = false;
  // Returns false, so the caller returns an empty string, for empty text, an n of 0, or a negative
  // n that is a multiple of the length. With length 5, n -7 gives -7 % 5 = -2, raised to 3 with
  // otherSide set, so LeftChars returns the last 3 characters; n 9 is clamped to 5.
  if (text.empty() || *n == 0) return false;
  const long long length = static_cast<long long>(text.size());
  long long value = *n;
  if (value < 0) {
    value %= length;
    if (value < 0) value += length;
    *otherSide = true;
  }
  if (value == 0) return false;
  *n = static_cast<int>(value > length ? length : value);
  return true;
}

}  // namespace

std::string& TrimLeftStd(std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  text.erase(0, i);
  return text;
}

std::string& TrimRightStd(std::string& text) {
  size_t n = text.size();
  while (n > 0 && IsSpace(text[n - 1])) --n;
  text.resize(n);
  return text;
}

std::string& TrimStd(std::string& text) { return TrimLeftStd(TrimRightStd(text)); }

std::string TrimmedCopy(const std::string& text) {
  std::string copy = text;
  return TrimStd(copy);
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string LeftChars(const std::string& text, int n) {
  bool otherSide = false;
  if (!Normalise(text, &n, &otherSide)) return std::string();
  return otherSide ? text.substr(text.size() - n) : text.substr(0, n);
}

std::string RightChars(const std::string& text, int n) {
  bool otherSide = false;
  if (!Normalise(text, &n, &otherSide)) return std::string();
  return otherSide ? text.substr(0, n) : text.substr(text.size() - n);
}

std::string ToUpperStd(std::string text) { return platform::AsciiUppered(std::move(text)); }

std::string ToLowerStd(std::string text) { return platform::AsciiLowered(std::move(text)); }

int CompareNoCase(const std::string& a, const std::string& b) { return platform::CompareAsciiNoCase(a, b); }

std::string UrlEncodeStd(const std::string& text) { return UrlEncode(text); }
std::string UrlDecodeStd(const std::string& text) { return UrlDecode(text); }

// Examples: "a\\" becomes "a/", "a" becomes "a/" and an empty path becomes "/".
std::string EnsureTrailingSlash(std::string path) {
  if (!path.empty() && path.back() == '\\') {
    path.back() = '/';
  } else if (path.empty() || path.back() != '/') {
    path.push_back('/');
  }
  return path;
}

void GetParentPathStd(const std::string& path, std::string* out) {
  if (!out || path.empty()) return;
  const size_t slash = path.find_last_of("/\\");
  // Example: "a/b/c.txt" gives "a/b/"; "c.txt" or an empty path leaves *out as it was.
  if (slash == std::string::npos) return;
  *out = path.substr(0, slash + 1);
}

std::string CreateUuidString() {
  // One generator per thread, so threads never share its state and no lock is needed.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace libutil
