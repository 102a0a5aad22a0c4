/*
 * Keeps two process-wide atomics: the package error code the unpacker sets, and the first write
 * errno noted during an unpack. UnpackFailureOf combines them into a category for the user, and
 * the write error takes precedence.
 */
#include "package/package_error.h"

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> g_packageError{0};
std::atomic<int> g_writeError{0};
}

int GetPackageErrorCode() { return g_packageError.load(); }
void SetPackageErrorCode(int code) { g_packageError.store(code); }
std::string GetPackageErrorName() { return GetPackageErrorName(GetPackageErrorCode()); }

std::string GetPackageErrorName(int code) {
  switch (code) {
    case kPackageNoError: return "NoError";
    case kPackagePointNull: return "PointNull";
    case kPackageSetupFileError: return "SetupFileError";
    case kPackageDirWriteError: return "DirWriteError";
    case kPackageMallocError: return "MallocBrror";
    case kPackageInstallFileError: return "InstallFileError";
    case kPackageOpenFileError: return "OpenFileError";
    case kPackageOffsetError: return "OffsetError";
    case kPackageReadFileError: return "ReadFileError";
    case kPackageUnzipFileError: return "UnzipFileError";
    // Codes outside the enum, such as a system error the unpacker stored, come back as decimal
    // text; 13 gives "13".
    default: return std::to_string(code);
  }
}

int GetPackageWriteError() { return g_writeError.load(); }

void NotePackageWriteError(int error) {
  int none = 0;
  // The exchange from 0 succeeds only while nothing is stored, so the first non-zero error stays
  // until ClearPackageWriteError. A zero error is ignored.
  if (error != 0) g_writeError.compare_exchange_strong(none, error);
}

void ClearPackageWriteError() { g_writeError.store(0); }

UnpackFailure UnpackFailureOf(int packageError, int writeError) {
  // The write error decides first: ENOSPC gives kDiskFull even when the package code is
  // kPackageUnzipFileError. With no listed write error, only kPackageDirWriteError maps to
  // kFolderNotWritable.
  switch (writeError) {
    case ENOSPC:
    case EDQUOT:
      return UnpackFailure::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return UnpackFailure::kFolderNotWritable;
    default:
      return packageError == kPackageDirWriteError ? UnpackFailure::kFolderNotWritable : UnpackFailure::kOther;
  }
}

UnpackFailure GetUnpackFailure() { return UnpackFailureOf(GetPackageErrorCode(), GetPackageWriteError()); }
