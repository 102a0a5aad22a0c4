#include "foundation/utility/native_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/utility/encodings.h"
#include "platform/codepage.h"
#include "platform/file.h"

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

namespace fs = std::filesystem;

// Moves a file or folder without replacing an existing target; a file is copied
// across file systems.
bool MoveWithoutReplacing(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  // One atomic step: a target that appears between a check and the rename would be replaced.
  int error = 0;
  if (platform::RenameNoReplace(from, to, &error)) return true;
  std::error_code ec;
  if (error != static_cast<int>(std::errc::cross_device_link) || !fs::is_regular_file(fs::symlink_status(from, ec)))
    return false;
  // copy_file without options creates the target exclusively: an existing one is an error.
  if (!fs::copy_file(from, to, ec) || ec) return false;
  fs::remove(from, ec);
  return !ec;
}

}  // namespace libutil
