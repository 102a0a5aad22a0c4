// The process-wide package error code of the unpacker and its names.
#pragma once

#include <string>

enum PackageErrorCode : int {
  kPackageNoError = 0,
  kPackagePointNull = 10000,
  kPackageSetupFileError = 10001,
  kPackageDirWriteError = 10002,
  kPackageMallocError = 10003,
  kPackageInstallFileError = 10004,
  kPackageOpenFileError = 10005,
  kPackageOffsetError = 10006,
  kPackageReadFileError = 10007,
  kPackageUnzipFileError = 10008,
};

int GetPackageErrorCode();
// "NoError", "PointNull", ... ("MallocBrror" is spelled so); other codes as decimal text.
std::string GetPackageErrorName();
std::string GetPackageErrorName(int code);
void SetPackageErrorCode(int code);
