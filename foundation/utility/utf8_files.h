// File-system calls on UTF-8 paths. Native paths are UTF-8 bytes, so the paths are used
// as they are ("\" read as a separator like "/"), never through the ANSI page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file_handle.h"

namespace libutil {

// File attributes, by the values the Windows calls use.
inline constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
// Access rights and share modes of CreateFileUtf8.
inline constexpr uint32_t GENERIC_READ = 0x80000000;
inline constexpr uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr uint32_t GENERIC_ALL = 0x10000000;
inline constexpr uint32_t FILE_SHARE_READ = 0x1;
inline constexpr uint32_t FILE_SHARE_WRITE = 0x2;
// Creation dispositions: platform::kCreateNew ... platform::kTruncateExisting.

std::string ToBackslashesUtf8(const std::string& path);
// Replaces "\" by "/" in path itself and returns a copy.
std::string ToForwardSlashesUtf8(std::string& path);
bool CreateDirectoryUtf8(const char* path, const void* securityAttributes);
uint32_t GetFileAttributesUtf8(const char* path);
// Share mode, security and template have no meaning here; access and disposition do.
platform::FileHandle CreateFileUtf8(const char* path, uint32_t access, uint32_t shareMode,
                                    const void* securityAttributes, uint32_t disposition, uint32_t flags,
                                    platform::FileHandle templateFile);
bool FileExistsUtf8(const char* path);
bool CanOpenFileUtf8(const char* path);
bool IsFolderUtf8(const char* path);
bool CreateFolderUtf8(const char* path);
// 0 for paths over 260 bytes; otherwise every prefix ending before a separator is
// created; 1 when the last exists as a folder afterwards.
int MakeDirsUtf8(const char* path);
// The file name's extension as the path library computes it (with its dot; empty for
// none and for a name that only starts with a dot), and the name without it.
std::string GetFileExtensionUtf8(const std::string& path);
std::string GetFileStemUtf8(const std::string& path);
uint32_t GetFileSizeUtf8(const char* path);    // 0xFFFFFFFF when it cannot be opened
uint64_t GetFileSize64Utf8(const char* path);  // all bits set when it cannot be opened
// 0 deleted or not there; 1 when it cannot be deleted (nothing is scheduled for a restart).
int DeleteFileUtf8(const char* path);
// 0 moved; 1 when it cannot be moved now (an existing target is never replaced).
int MoveFileUtf8(const char* from, const char* to);
// null when path or mode is null or the open fails.
std::FILE* OpenFileUtf8(const char* path, const char* mode);
bool DeleteFolderTreeUtf8(const char* path, int type);
// The executable's path (at most size bytes with the NUL, size at most 260); 1 on
// success, 0 with an empty out when it cannot be read or does not fit whole.
int GetModulePathUtf8(char* out, int size);
bool GetModuleDirectoryUtf8(char* out, int size);
bool GetModuleDirectoryAnsiUtf8(std::string* out);

}  // namespace libutil
