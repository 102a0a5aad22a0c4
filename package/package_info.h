// Reading and writing the package information block, and the uninstaller digest check.
#pragma once

#include "package/setup_info.h"
#include "platform/win_types.h"

// The block of a package: offset from bytes 32..39. E_POINTER for a null path; E_FAIL
// when the file cannot be opened, is shorter than a block, or the offset lies past
// file size - 4096.
platform::HRESULT ReadPackageInfo(const wchar_t* packagePath, SetupInfo* info);
// The first 4,096 bytes of a file (such as "uninstall.exe.bin"); E_FAIL when shorter.
platform::HRESULT ReadPackageInfoFile(const wchar_t* path, SetupInfo* info);
// Creates or truncates the file and writes the block; E_FAIL when it cannot be written whole.
platform::HRESULT WritePackageInfo(const wchar_t* path, const SetupInfo& info);
// true when the MD5 of the uninstaller bytes equals the digest at block offset 57.
bool CheckPackageMd5(const wchar_t* packagePath);

// The byte offset of the block offset field in a package file.
constexpr int64_t kPackageBlockOffsetAt = 32;
