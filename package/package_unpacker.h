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
  // The copy to the temporary archive goes through the kernel where the file systems allow
  // it; otherwise, or with kernelCopy off (tests), by reads and writes of this size. 1 MiB
  // pieces stay in the processor's caches: on 1 GiB they copy five times as fast as 10 MiB.
  uint32_t copyPieceSize = 1048576;
  bool kernelCopy = true;
  // Tests only: runs once the block, offsets and sizes were checked against the open
  // package, before its payload is read.
  std::function<void()> afterChecks;
};
UnpackTuning& GetUnpackTuning();

platform::HRESULT UnpackPackage(const wchar_t* packagePath, ProgressCallback callback, const wchar_t* installPath,
                                bool deleteTemporary, bool writeUninstaller);

// The install folder of the last UnpackPackage call; empty before the first.
std::wstring GetPackageInstallPath();

constexpr int kUnpackEventStart = 0;
constexpr int kUnpackEventFinished = 1;
constexpr int kUnpackEventFailed = 2;
