// The process-wide package error code of the unpacker and its names, and what a failed
// unpack's write into the install folder met.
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

// The system error (errno) of the first write into the install folder that failed during the
// last unpack (a folder or file that could not be made, a write refused); 0 when none did.
// Any thread of the unpack may note one; the first noted since the clear stays.
int GetPackageWriteError();
void NotePackageWriteError(int error);
void ClearPackageWriteError();

// What a failed unpack means for the user: the install folder could not be written (it could
// not be made, or the file system refused the writes), the disk was full, or anything else.
enum class UnpackFailure { kOther, kFolderNotWritable, kDiskFull };
UnpackFailure UnpackFailureOf(int packageError, int writeError);
// The last unpack's.
UnpackFailure GetUnpackFailure();
