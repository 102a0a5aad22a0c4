// Open file handles on native paths, with the open modes of the Windows file calls, and
// the streaming calls of the zip writer and reader. Paths are native UTF-8.
#pragma once

#include <cstddef>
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
// its existence and reachability are checked). Only regular files are opened (a folder,
// a device or a FIFO is not), and opening never waits.
FileHandle OpenFileHandle(const std::string& path, uint32_t access, uint32_t disposition);
bool CloseFileHandle(FileHandle handle);
// Moves the position (origin 0 start, 1 current, 2 end); the new position, -1 on failure.
int64_t SeekFileHandle(FileHandle handle, int64_t offset, int origin);
// The file's size, -1 on failure.
int64_t GetFileHandleSize(FileHandle handle);


// ---- Streaming ----
// An existing file, read only. kInvalidFileHandle on failure.
FileHandle OpenFileForReading(const std::string& path);
// Creates or truncates a file for writing (mode 0644 before the umask). With noFollow a
// symbolic link in the last path component is refused instead of followed.
FileHandle CreateFileForWriting(const std::string& path, bool noFollow = false);
// Reads up to size bytes, retrying interrupted calls; the count read, 0 at the end, -1 on error.
long ReadFromFile(FileHandle handle, void* buffer, size_t size);
// Writes all bytes unless an error stops it; the count written, -1 when nothing could be written.
long WriteToFile(FileHandle handle, const void* buffer, size_t size);
// False for handles that cannot seek (pipes, sockets).
bool GetFilePosition(FileHandle handle, uint64_t* position);
bool SetFilePosition(FileHandle handle, uint64_t position);
// True when the handle is open.
bool IsFileHandleOpen(FileHandle handle);

struct FileHandleFacts {
  bool directory = false;
  bool readOnly = false;  // the owner may not write
  uint64_t size = 0;
  int64_t accessTime = 0;    // Unix seconds
  int64_t writeTime = 0;
  int64_t creationTime = 0;  // the birth time where the file system keeps one, else the write time
};
bool GetFileHandleFacts(FileHandle handle, FileHandleFacts* facts);
// Sets access and write times (Unix seconds).
bool SetFileHandleTimes(FileHandle handle, int64_t accessTime, int64_t writeTime);
// Sets the permission bits (the low 12 bits of a Unix mode).
bool SetFileHandleMode(FileHandle handle, unsigned mode);

// Removes a file (a link itself, never its target); true when it is gone.
bool RemoveFile(const std::string& path);

}  // namespace platform
