/*
 * Maps the library's UTF-8 file calls onto std::filesystem and the platform file layer, converting
 * each path with Utf8PathToNative first. Results follow the Windows-style conventions the header
 * declares: attribute bit masks, INVALID_FILE_ATTRIBUTES, all-ones sizes and 0/1 status codes.
 * Directory creation and the folder test strip trailing slashes first, and GetModulePathUtf8 reads
 * the executable's path from /proc/self/exe.
 */
#include "foundation/utility/utf8_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/utility/encodings.h"
#include "foundation/utility/folder_functions.h"
#include "foundation/utility/native_path.h"
#include "foundation/utility/path_functions.h"
#include "platform/file.h"
#include "platform/folder_tree.h"

namespace libutil {
namespace fs = std::filesystem;

namespace {

// Opens the file read-only and asks the handle for its size; it returns -1 when the file cannot be
// opened, and both size getters map that to their all-ones value.
int64_t OpenedSize(const char* path) {
  const auto h = platform::OpenFileHandle(Utf8PathToNative(path), platform::kFileAccessRead, platform::kOpenExisting);
  if (h == platform::kInvalidFileHandle) return -1;
  const int64_t size = platform::GetFileHandleSize(h);
  platform::CloseFileHandle(h);
  return size;
}

// Drops trailing '/' but keeps a lone '/': "a/b//" becomes "a/b", and "/" stays "/".
std::string Trimmed(std::string native) {
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

}  // namespace

std::string ToBackslashesUtf8(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

std::string ToForwardSlashesUtf8(std::string& path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The security attributes are ignored. Returns false for an empty path, for a directory that
// already exists (create_directory then reports false) and on any filesystem error.
bool CreateDirectoryUtf8(const char* path, const void*) {
  std::error_code ec;
  const std::string native = Trimmed(Utf8PathToNative(path));
  return !native.empty() && fs::create_directory(native, ec) && !ec;
}

// Builds Windows-style bits from the POSIX status: the directory bit, plus read-only when the
// owner lacks write permission, and NORMAL when neither applies. Example: a writable regular file
// gives 0x80, and a directory without owner write gives 0x11.
uint32_t GetFileAttributesUtf8(const char* path) {
  std::error_code ec;
  const std::string native = Utf8PathToNative(path);
  if (native.empty()) return INVALID_FILE_ATTRIBUTES;
  const fs::file_status st = fs::status(native, ec);
  if (ec || !fs::exists(st)) return INVALID_FILE_ATTRIBUTES;
  uint32_t attributes = 0;
  if (fs::is_directory(st)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Only the generic access bits are translated, and GENERIC_ALL grants both read and write.
platform::FileHandle CreateFileUtf8(const char* path, uint32_t access, uint32_t, const void*, uint32_t disposition,
                                    uint32_t, platform::FileHandle) {
  uint32_t bits = 0;
  if (access & (GENERIC_READ | GENERIC_ALL)) bits |= platform::kFileAccessRead;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) bits |= platform::kFileAccessWrite;
  return platform::OpenFileHandle(Utf8PathToNative(path), bits, disposition);
}

bool FileExistsUtf8(const char* path) { return GetFileAttributesUtf8(path) != INVALID_FILE_ATTRIBUTES; }

bool CanOpenFileUtf8(const char* path) {
  // Opens with no access bits only to test that the path can be opened, then closes the handle at
  // once.
  const auto h = platform::OpenFileHandle(Utf8PathToNative(path), 0, platform::kOpenExisting);
  if (h == platform::kInvalidFileHandle) return false;
  platform::CloseFileHandle(h);
  return true;
}

bool IsFolderUtf8(const char* path) {
  // Paths shorter than two bytes, a bare "/" among them, are never reported as folders.
  if (!path || std::strlen(path) < 2) return false;
  const uint32_t attributes = GetFileAttributesUtf8(Trimmed(Utf8PathToNative(path)).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolderUtf8(const char* path) {
  const std::string native = Trimmed(Utf8PathToNative(path));
  return !native.empty() && platform::MakeDirectory(native);
}

// At each '/' not preceded by another '/', tries to create the prefix before it; each step
// overwrites result, so only the last prefix counts. Example: "a/b/c" creates "a" and "a/b" but
// not "c", because no separator follows "c"; a path with no such separator returns 0.
int MakeDirsUtf8(const char* path) {
  if (!path || std::strlen(path) > 260) return 0;
  const std::string native = Utf8PathToNative(path);
  int result = 0;
  for (size_t i = 1; i < native.size(); ++i) {
    if (native[i] != '/' || native[i - 1] == '/') continue;
    const std::string prefix = native.substr(0, i);
    result = (CreateDirectoryUtf8(prefix.c_str(), nullptr) || IsFolderUtf8(prefix.c_str())) ? 1 : 0;
  }
  return result;
}

std::string GetFileExtensionUtf8(const std::string& path) {
  return fs::path(Utf8PathToNative(path.c_str())).extension().string();
}

std::string GetFileStemUtf8(const std::string& path) {
  return fs::path(Utf8PathToNative(path.c_str())).stem().string();
}

uint32_t GetFileSizeUtf8(const char* path) {
  const int64_t size = OpenedSize(path);
  return size < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint64_t GetFileSize64Utf8(const char* path) {
  const int64_t size = OpenedSize(path);
  return size < 0 ? ~uint64_t{0} : static_cast<uint64_t>(size);
}

int DeleteFileUtf8(const char* path) {
  const std::string native = Utf8PathToNative(path);
  if (!platform::PathExists(native)) return 0;
  return platform::DeleteFile(native) ? 0 : 1;
}

int MoveFileUtf8(const char* from, const char* to) {
  return MoveWithoutReplacing(Utf8PathToNative(from), Utf8PathToNative(to)) ? 0 : 1;
}

std::FILE* OpenFileUtf8(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(Utf8PathToNative(path).c_str(), mode);
}

// type 0 passes (true, true), type 1 (true, false) and type 2 (false, true) to DeleteTreeParts;
// any other type is refused.
bool DeleteFolderTreeUtf8(const char* path, int type) {
  const std::string native = Utf8PathToNative(path);
  if (native.empty() || type < 0 || type > 2) return false;
  return platform::DeleteTreeParts(native, type != 2, type != 1);
}

// out is emptied first, so every failure leaves it empty. Backslashes in the link target become
// '/', and the copy includes the NUL only when the whole path fits within min(size, 260) bytes.
int GetModulePathUtf8(char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return 0;
  std::string path = exe.string();
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t limit = static_cast<size_t>(std::min(size, 260));
  // A path that does not fit whole is no path: never hand out one cut mid-character.
  if (path.size() + 1 > limit) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

// An unreadable or over-long executable path empties out and returns false; otherwise
// GetPathDirectory writes the folder, and a non-positive size is passed as 0.
bool GetModuleDirectoryUtf8(char* out, int size) {
  char path[260];
  if (!GetModulePathUtf8(path, sizeof(path))) {
    if (out && size > 0) out[0] = '\0';
    return false;
  }
  GetPathDirectory(path, out, size > 0 ? static_cast<size_t>(size) : 0);
  return true;
}

// Takes the path from GetModuleFilePath, treats its folder as ANSI text and converts that folder
// to UTF-8 before storing it.
bool GetModuleDirectoryAnsiUtf8(std::string* out) {
  char path[260];
  if (!out || !GetModuleFilePath(nullptr, path, sizeof(path))) return false;
  char folder[260];
  GetPathDirectory(path, folder, sizeof(folder));
  *out = UtilAnsiToUtf8(folder);
  return true;
}

}  // namespace libutil
