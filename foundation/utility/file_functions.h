// Files on narrow (ANSI) paths: existence, sizes, positions, whole-buffer writes and
// the delayed delete and move operations (restart scheduling is not available here).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"

namespace libutil {

using FileHandle = platform::FileHandle;

// Results of the delayed operations.
inline constexpr int kDoneNow = 0;
inline constexpr int kFailed = 1;
inline constexpr int kScheduledForRestart = 2;

bool FileExists(const char* path);
// The file exists and can be reached (opened for neither reading nor writing).
bool CanOpenFileA(const char* path);
// False for null and paths of 0 or 1 characters; a trailing separator is ignored.
bool IsFolder(const char* path);
// -1 (all bits set) when the file cannot be opened for reading.
uint32_t GetFileSizeA(const char* path);
uint64_t GetFileSize64A(const char* path);

uint32_t GetFilePointer32(FileHandle handle);  // 0xFFFFFFFF on failure
int64_t GetFilePointer64(FileHandle handle);   // -1 on failure
bool SetFilePointer64(FileHandle handle, int64_t offset);

// Files here carry no version resource: always false with an empty out.
bool GetFileVersionText(const char* path, char* out, size_t size);
// Creates or truncates the file and writes the buffer; true only when every byte was
// written and the file closed cleanly (a failed final flush is a failure).
bool WriteBufferToFile(const void* data, size_t size, const char* path);

// 0 deleted; 1 not found, or not deletable now (nothing can be scheduled for a restart).
int DeleteFileDelayedA(const char* path);
// 0 deleted or not there; 1 when it cannot be deleted now.
int DeleteFileDelayedW(const wchar_t* path);
// 0 moved; 1 when the move cannot be done now.
int MoveFileDelayedA(const char* from, const char* to);
int MoveFileDelayedW(const wchar_t* from, const wchar_t* to);
// There is no Windows folder and no start-up rename list: these fail.
bool GetWininitPath(char* out, size_t size);
bool ScheduleDeleteWininit(const char* path);
bool ScheduleRenameWininit(const char* from, const char* to);

}  // namespace libutil
