// UnpackPackage: a downloaded package becomes an installed folder. Events through the
// callback: 0 at the start, 1 on success, 2 (10001, or 10002 for a missing folder) on
// failure; 100 and 101 from the 7-Zip front end in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/progress_callback.h"
#include "platform/win_types.h"

struct UnpackTuning {
  // Payloads up to this size are read into memory; larger ones are copied to a temporary
  // archive in pieces, so memory stays bounded.
  uint64_t bufferRouteLimit = 524288000;
  // The copy to the temporary archive goes through the kernel (copy_file_range, or sendfile
  // between file systems); where neither works, or with kernelCopy off (tests), by reads and
  // writes of this size. Writes of 64 KiB take small page-cache blocks (see NativeFile::Write):
  // on 1 GiB they copied in 0.37 s against 1.7 to 2.6 s in 1 MiB pieces (the kernel: 0.33 s).
  uint32_t copyPieceSize = 65536;
  bool kernelCopy = true;
  // Tests only: runs once the block, offsets and sizes were checked against the open
  // package, before its payload is read.
  std::function<void()> afterChecks;
};
UnpackTuning& GetUnpackTuning();

platform::HRESULT UnpackPackage(const wchar_t* packagePath, ProgressCallback callback, const wchar_t* installPath,
                                bool deleteTemporary, bool writeUninstaller);
// UnpackPackage of a package below root, the folder a download below it was made in: root is
// taken as it is, but no link below it is followed, on the way or at the package's name (the
// open fails), so the file unpacked is the one the download stored and checked. An empty or
// null root opens packagePath as UnpackPackage does.
platform::HRESULT UnpackPackageBelow(const wchar_t* root, const wchar_t* packagePath, ProgressCallback callback,
                                     const wchar_t* installPath, bool deleteTemporary, bool writeUninstaller);

// The install folder of the last UnpackPackage call; empty before the first.
std::wstring GetPackageInstallPath();

constexpr int kUnpackEventStart = 0;
constexpr int kUnpackEventFinished = 1;
constexpr int kUnpackEventFailed = 2;
