#include "foundation/utility/native_path.h"

#include <algorithm>

#include "foundation/utility/encodings.h"
#include "platform/codepage.h"

namespace libutil {

std::string AnsiPathToNative(const char* path) {
  if (!path) return std::string();
  std::string native = platform::ToNativePath(UtilAnsiToWide(path));
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string Utf8PathToNative(const char* path) {
  if (!path) return std::string();
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string NativePathToAnsi(const std::string& path) { return UtilWideToAnsi(platform::FromNativePath(path)); }

}  // namespace libutil
