/*
 * Answers file queries on ANSI paths by converting them to native paths and calling
 * std::filesystem or the platform's handle functions. Size queries open the file for reading just
 * long enough to ask its size. The delayed delete and move operations only ever act at once,
 * returning kDoneNow or kFailed. The restart-scheduling and version functions return failure
 * without doing anything.
 */
#include "foundation/utility/file_functions.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/utility/native_path.h"
#include "platform/codepage.h"
#include "platform/file.h"

namespace libutil {
namespace fs = std::filesystem;

namespace {

// Returns -1 when the file cannot be opened for reading; the handle is closed before the size is
// returned.
int64_t OpenedSize(const std::string& native) {
  const FileHandle h = platform::OpenFileHandle(native, platform::kFileAccessRead, platform::kOpenExisting);
  if (h == platform::kInvalidFileHandle) return -1;
  const int64_t size = platform::GetFileHandleSize(h);
  platform::CloseFileHandle(h);
  return size;
}

std::string WideToNative(const wchar_t* path) {
  if (!path) return std::string();
  std::string native = platform::ToNativePath(path);
  // Wide callers may pass "\" separators; they become "/" just as AnsiPathToNative makes them.
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

}  // namespace

bool FileExists(const char* path) {
  std::error_code ec;
  const std::string native = AnsiPathToNative(path);
  // The error_code overload keeps a failed status query from throwing; such a path then reads as
  // not existing.
  return !native.empty() && fs::exists(fs::status(native, ec));
}

bool CanOpenFileA(const char* path) {
  const FileHandle h = platform::OpenFileHandle(AnsiPathToNative(path), 0, platform::kOpenExisting);
  if (h == platform::kInvalidFileHandle) return false;
  platform::CloseFileHandle(h);
  return true;
}

bool IsFolder(const char* path) {
  if (!path || std::strlen(path) < 2) return false;
  std::string native = AnsiPathToNative(path);
  // Only one trailing "/" is dropped, and a lone "/" is kept as the root.
  if (native.size() > 1 && native.back() == '/') native.pop_back();
  std::error_code ec;
  return fs::is_directory(fs::status(native, ec));
}

uint32_t GetFileSizeA(const char* path) {
  const int64_t size = OpenedSize(AnsiPathToNative(path));
  // A size of 4 GiB or more keeps only its low 32 bits.
  return size < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

uint64_t GetFileSize64A(const char* path) {
  const int64_t size = OpenedSize(AnsiPathToNative(path));
  return size < 0 ? ~uint64_t{0} : static_cast<uint64_t>(size);
}

uint32_t GetFilePointer32(FileHandle handle) {
  // The position is read through a seek of 0 bytes; a negative result means failure.
  const int64_t pos = platform::SeekFileHandle(handle, 0, 1);
  return pos < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(pos);
}

int64_t GetFilePointer64(FileHandle handle) { return platform::SeekFileHandle(handle, 0, 1); }

bool SetFilePointer64(FileHandle handle, int64_t offset) { return platform::SeekFileHandle(handle, offset, 0) >= 0; }

bool GetFileVersionText(const char* path, char* out, size_t size) {
  if (out && size > 0) out[0] = '\0';
  return false;
}

bool WriteBufferToFile(const void* data, size_t size, const char* path) {
  const std::string native = AnsiPathToNative(path);
  // Null data is accepted only with size 0, which creates the file or truncates it to empty.
  if (native.empty() || (!data && size > 0)) return false;
  std::FILE* f = std::fopen(native.c_str(), "wb");
  if (!f) return false;
  const size_t written = size > 0 ? std::fwrite(data, 1, size, f) : 0;
  // fclose writes out any buffered bytes, so its result decides success as much as fwrite's count
  // does.
  const bool closed = std::fclose(f) == 0;
  return written == size && closed;
}

int DeleteFileDelayedA(const char* path) {
  const std::string native = AnsiPathToNative(path);
  // Unlike the wide version, a missing file is a failure here.
  if (!platform::PathExists(native)) return kFailed;
  return platform::DeleteFile(native) ? kDoneNow : kFailed;
}

int DeleteFileDelayedW(const wchar_t* path) {
  const std::string native = WideToNative(path);
  // A missing file counts as already deleted.
  if (!platform::PathExists(native)) return kDoneNow;
  return platform::DeleteFile(native) ? kDoneNow : kFailed;
}

int MoveFileDelayedA(const char* from, const char* to) {
  // The target is never replaced, so an existing target makes this return kFailed.
  return MoveWithoutReplacing(AnsiPathToNative(from), AnsiPathToNative(to)) ? kDoneNow : kFailed;
}

int MoveFileDelayedW(const wchar_t* from, const wchar_t* to) {
  return MoveWithoutReplacing(WideToNative(from), WideToNative(to)) ? kDoneNow : kFailed;
}

bool GetWininitPath(char* out, size_t size) {
  if (out && size > 0) out[0] = '\0';
  return false;
}

bool ScheduleDeleteWininit(const char* path) { return false; }
bool ScheduleRenameWininit(const char* from, const char* to) { return false; }

}  // namespace libutil
