// Temporary stand-ins for the utility library until it lands on this branch.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace libutil {
// Copies path up to and including its last separator into out and returns that length. The
// separator is '/' when the path contains one, else a backslash. out is zeroed first and stays
// empty when the length does not fit; "a/b/c" gives "a/b/" and 4.
inline int GetPathDirectory(const char* path, char* out, int size) {
  std::string p(path);
  char sep = p.find('/') != std::string::npos ? '/' : '\\';
  size_t pos = p.rfind(sep);
  if (out && size > 0) std::memset(out, 0, static_cast<size_t>(size));
  if (pos == std::string::npos) return 0;
  int len = static_cast<int>(pos + 1);
  if (out && len < size) std::memcpy(out, p.data(), static_cast<size_t>(len));
  return len;
}
inline bool GetModuleDirectory(char* out, int size) {
  char buf[260] = {};
  // readlink does not terminate its result; the zeroed buffer and the size minus one supply the
  // terminator.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return false;
  GetPathDirectory(buf, out, size);
  return true;
}
inline bool FileExists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}
}  // namespace libutil
