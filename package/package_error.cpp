#include "package/package_error.h"

#include <atomic>

namespace {
std::atomic<int> g_packageError{0};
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
    default: return std::to_string(code);
  }
}
