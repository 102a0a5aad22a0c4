/*
 * Rewrites and splits narrow path text: separator conversion, joining, and extracting a directory,
 * file name, extension or last component. IsSeparator treats "/" and "\" alike. Results copied
 * into caller buffers go through CopyWhenFits, which reports the needed length even when it copies
 * nothing.
 */
#include "foundation/utility/path_functions.h"

#include <algorithm>
#include <cstring>

#include "foundation/utility/encodings.h"

namespace libutil {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Copies only when the text and its terminator fit; the returned length lets a caller spot a
// result that did not fit (length >= size).
size_t CopyWhenFits(const std::string& text, char* out, size_t size) {
  if (out && text.size() < size) std::memcpy(out, text.c_str(), text.size() + 1);
  return text.size();
}

}  // namespace

char GetLibrarySeparator() { return '/'; }
char GetNativeSeparator() { return '/'; }

char* ToForwardSlashesA(char* path) {
  for (char* p = path; p && *p; ++p) {
    if (*p == '\\') *p = '/';
  }
  return path;
}

char* ToBackslashesA(char* path) {
  for (char* p = path; p && *p; ++p) {
    if (*p == '/') *p = '\\';
  }
  return path;
}

int ToBackslashesStd(const char* path, std::string* out) {
  if (!out) return 0;
  *out = path ? path : "";
  // Returns the number of "/" changed; a null path yields empty text and 0.
  return ToBackslashesStd(*out);
}

int ToBackslashesStd(std::string& path) {
  int count = 0;
  for (char& c : path) {
    if (c == '/') {
      c = '\\';
      ++count;
    }
  }
  return count;
}

void ToForwardSlashesAnsi(const char* path, std::string* out) {
  if (!out) return;
  // Going through wide text changes only real backslash characters, not a byte 92 that is the
  // second byte of a double-byte character.
  std::wstring wide = UtilAnsiToWide(path ? path : "");
  std::replace(wide.begin(), wide.end(), L'\\', L'/');
  *out = UtilWideToAnsi(wide);
}

std::string ToForwardSlashesAnsi(const std::string& path) {
  std::string out;
  ToForwardSlashesAnsi(path.c_str(), &out);
  return out;
}

void ToForwardSlashesAnsiInPlace(std::string& path) { path = ToForwardSlashesAnsi(path); }

std::string AppendPathStd(std::string& dir, const std::string& name) {
  // A separator is added only between a non-empty dir and the name; dir is changed in place and
  // also returned by value.
  if (!dir.empty() && !IsSeparator(dir.back())) dir.push_back('/');
  dir += name;
  return dir;
}

void SplitFileNameA(const char* path, char* name, char* ext) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of("/\\");
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  std::string extension;
  // Only the last dot of the last component splits: "a/x.tar.gz" gives "x.tar" and "gz", while
  // "a.b/c" gives "c" and no extension.
  const size_t dot = file.find_last_of('.');
  if (dot != std::string::npos) {
    extension = file.substr(dot + 1);
    file.resize(dot);
  }
  // Each part is capped at 259 characters, so name and ext each need room for 260 bytes.
  if (file.size() > 259) file.resize(259);
  if (extension.size() > 259) extension.resize(259);
  if (name) std::memcpy(name, file.c_str(), file.size() + 1);
  if (ext) std::memcpy(ext, extension.c_str(), extension.size() + 1);
}

bool IsAbsolutePathA(const char* path) {
  if (!path) return false;
  while (*path == ' ') ++path;
  return *path == '/';
}

size_t GetPathDirectory(const char* path, char* out, size_t size) {
  // Zero-filling out first leaves it empty when there is no separator or the result does not fit.
  if (out && size > 0) std::memset(out, 0, size);
  if (!path) return 0;
  const std::string p = path;
  // "/" is the separator when any is present, else "\": "a\b/c" splits at "/" and gives "a\b/".
  const char separator = p.find('/') != std::string::npos ? '/' : '\\';
  const size_t last = p.find_last_of(separator);
  if (last == std::string::npos) return 0;
  return CopyWhenFits(p.substr(0, last + 1), out, size);
}

size_t GetPathFileName(const char* path, char* out, size_t size) {
  if (!path) return 0;
  const std::string p = path;
  // Only "/" separates here; without one the whole path is the file name.
  const size_t last = p.find_last_of('/');
  return CopyWhenFits(last == std::string::npos ? p : p.substr(last + 1), out, size);
}

void GetLastPathComponent(const char* begin, const char* end, std::string* out) {
  if (!out) return;
  out->clear();
  // Trailing separators are skipped, so "/a/b//" gives "b".
  if (!begin || !end || end <= begin) return;
  while (end > begin && IsSeparator(end[-1])) --end;
  const char* start = end;
  while (start > begin && !IsSeparator(start[-1])) --start;
  std::string name(start, end);
  if (name.size() == 2 && name[1] == ':') return;  // a drive has no folder name
  *out = name;
}

size_t GetLongPathNameSafe(const char* path, char* out, size_t size) {
  if (!path) return 0;
  // No name is expanded: the path is copied as it is.
  return CopyWhenFits(path, out, size);
}

}  // namespace libutil
