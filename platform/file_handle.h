// Open file handles on native paths, with the open modes of the Windows file calls.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

using FileHandle = intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum FileAccessBits : uint32_t { kFileAccessRead = 1, kFileAccessWrite = 2 };

// The Windows creation dispositions, by value.
enum FileDisposition : uint32_t {
  kCreateNew = 1,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kOpenAlways = 4,
  kTruncateExisting = 5,
};

// Opens (or creates) a file. access 0 opens it for neither reading nor writing (only
// its existence and reachability are checked). A folder is never opened.
FileHandle OpenFileHandle(const std::string& path, uint32_t access, uint32_t disposition);
bool CloseFileHandle(FileHandle handle);
// Moves the position (origin 0 start, 1 current, 2 end); the new position, -1 on failure.
int64_t SeekFileHandle(FileHandle handle, int64_t offset, int origin);
// The file's size, -1 on failure.
int64_t GetFileHandleSize(FileHandle handle);

}  // namespace platform
