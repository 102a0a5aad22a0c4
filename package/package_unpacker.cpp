/*
 * Turns a package file into an installed folder. UnpackPackageBelow makes one Unpacker per call.
 * Run opens the package, reads and bounds-checks the information block, picks and records the
 * install folder, and checks the payload and uninstaller ranges. It then extracts the payload from
 * memory or through a temporary archive copy, chosen by size, and writes uninstall.exe and its
 * .bin block. Every failure goes through Fail, which closes the package, stores the package error
 * code and raises the failed event.
 */
#include "package/package_unpacker.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "package/c7z_operator.h"
#include "package/c7z_runner.h"
#include "package/package_error.h"
#include "package/package_info.h"
#include "package/setup_info.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

// Guards g_installPath, which Run writes and GetPackageInstallPath reads, possibly on different
// threads.
std::mutex g_pathMutex;
std::wstring g_installPath;

void SetInstallPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  g_installPath = path;
}

class Unpacker {
 public:
  Unpacker(ProgressCallback callback) : callback_(std::move(callback)) {}

  platform::HRESULT Run(const wchar_t* root, const wchar_t* packagePath, const wchar_t* installPath,
                        bool deleteTemporary, bool writeUninstaller);

 private:
  // Events carry only value1; the third argument is always 0. An empty callback means no events.
  void Event(int code, int value1) {
    if (callback_) callback_(code, value1, 0);
  }
  // Closes the package first, so no failure path leaves it open. The failed event reports
  // eventValue, which is 10001 unless the caller passes another value, whatever code is stored.
  platform::HRESULT Fail(int packageError, int eventValue = kPackageSetupFileError) {
    package_.Close();
    SetPackageErrorCode(packageError);
    Event(kUnpackEventFailed, eventValue);
    return platform::E_FAIL;
  }
  bool OpenPackage(const wchar_t* root, const wchar_t* packagePath);
  bool ReadExact(int64_t offset, void* buffer, uint64_t size);
  platform::HRESULT UnpackThroughFile(const std::string& folder, uint64_t payloadOffset, uint64_t payloadSize);
  platform::HRESULT UnpackThroughBuffer(const std::string& folder, uint64_t payloadOffset, uint64_t payloadSize,
                                        bool deleteTemporary);

  ProgressCallback callback_;
  platform::NativeFile package_;
};

bool Unpacker::OpenPackage(const wchar_t* root, const wchar_t* packagePath) {
  const std::string path = platform::ToNativePath(packagePath);
  // A non-empty root makes the open refuse links below it; a null or empty root opens the path
  // directly.
  if (root && *root) return package_.OpenReadBelow(platform::ToNativePath(root), path);
  return package_.OpenRead(path);
}

bool Unpacker::ReadExact(int64_t offset, void* buffer, uint64_t size) {
  // Negative offsets are refused before the unsigned cast. A short read counts as failure, so
  // callers never use a half-filled buffer.
  return offset >= 0 && package_.ReadAt(buffer, static_cast<size_t>(size), static_cast<uint64_t>(offset)) ==
                            static_cast<int64_t>(size);
}

platform::HRESULT Unpacker::UnpackThroughFile(const std::string& folder, uint64_t payloadOffset,
                                             uint64_t payloadSize) {
  WriteLog("Unpack file use File.\n");
  const UnpackTuning& tuning = GetUnpackTuning();
  // Not zeroed: the kernel's copy never touches it, so it costs no memory unless used.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(tuning.copyPieceSize) + 1]);
  // The nothrow allocation returns null instead of throwing, which becomes kPackageMallocError.
  if (!buffer) return Fail(kPackageMallocError);
  // A private folder with an unpredictable name (mode 0700), removed without following links.
  const std::string temporary = platform::CreateUniqueTempFolder("", "lumenix.");
  // The archive lives in a subfolder of the temporary folder, so deleting the temporary folder
  // removes both.
  const std::string sevenZipFolder = temporary.empty() ? std::string() : temporary + "/_7z";
  if (temporary.empty() || !platform::MakeDirectory(sevenZipFolder)) {
    WriteLog("Open file 7z error %d.\n", -1);
    if (!temporary.empty()) platform::DeleteTree(temporary);
    // -1 is stored as the package error code when the temporary folders cannot be made.
    return Fail(-1);
  }
  const std::string archivePath = sevenZipFolder + "/7ZFile.7z";
  platform::NativeFile archive;
  if (!archive.CreateNoFollow(archivePath, 0600)) {
    const int error = archive.LastError();
    WriteLog("Open file 7z error %d.\n", error);
    platform::DeleteTree(temporary);
    // The system error from the failed create is stored as the package error code.
    return Fail(error);
  }
  // Through the open package, never its name: the name may meanwhile stand for another file.
  platform::NativeFile source;
  if (!source.OpenDuplicate(package_.Descriptor()) ||
      !archive.CopyFrom(source, payloadOffset, payloadSize, buffer.get(), tuning.copyPieceSize, tuning.kernelCopy)) {
    const int writeError = archive.LastError();
    if (writeError != 0) WriteLog("Write 7z file error %d.\n", writeError);
    archive.Close();
    platform::DeleteTree(temporary);
    // A non-zero error on the archive side means the write failed; otherwise the read from the
    // package did.
    return Fail(writeError != 0 ? kPackageUnzipFileError : kPackageReadFileError);
  }
  // Both the source and the copy buffer are released before decoding, so their memory is not held
  // during extraction.
  source.Close();
  buffer.reset();
  // A failed close may mean data never reached the file, so the archive is not extracted.
  if (archive.Close() != 0) {
    WriteLog("Write 7z file error %d.\n", -1);
    platform::DeleteTree(temporary);
    return Fail(kPackageUnzipFileError);
  }

  C7ZOperator unpacker;
  unpacker.SetCallback(callback_);
  std::string errorText;
  WriteLog("Begin unpack file.\n");
  const bool ok = unpacker.UnpackFromFile(archivePath.c_str(), folder.c_str(), nullptr, errorText);
  // The temporary folder is removed whether or not extraction succeeded.
  platform::DeleteTree(temporary);
  if (!ok) {
    WriteLog("Failed unpack file.\n");
    WriteLog("Install path %s.\n", folder.c_str());
    WriteLog("UnZip error :%s.\n", errorText.c_str());
    return Fail(kPackageUnzipFileError);
  }
  return platform::S_OK;
}

platform::HRESULT Unpacker::UnpackThroughBuffer(const std::string& folder, uint64_t payloadOffset,
                                                uint64_t payloadSize, bool deleteTemporary) {
  WriteLog("Unpack file use buffer.\n");
  std::vector<char> buffer;
  try {
    // Allocates payloadSize plus one zero byte. Both exceptions map to kPackageMallocError; at the
    // default limit this is up to 524288000 bytes (500 MiB) plus one.
    buffer.assign(static_cast<size_t>(payloadSize) + 1, 0);
  } catch (const std::bad_alloc&) {
    return Fail(kPackageMallocError);
  } catch (const std::length_error&) {
    return Fail(kPackageMallocError);
  }
  if (!ReadExact(static_cast<int64_t>(payloadOffset), buffer.data(), payloadSize)) return Fail(kPackageReadFileError);
  WriteLog("Buffer Info: Start(%d), size(%d), pBuffer(%08X).\n", static_cast<int>(payloadOffset),
           static_cast<int>(payloadSize), static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer.data())));
  C7ZOperator unpacker;
  unpacker.SetCallback(callback_);
  std::string errorText;
  WriteLog("Begin unpack file.\n");
  // The payload is freed once it is in the temporary archive: held through the extraction
  // it would add its whole size to the decoder's memory.
  const bool ok = unpacker.UnpackFromBuffer(buffer.data(), static_cast<size_t>(payloadSize), folder.c_str(), nullptr,
                                            errorText, deleteTemporary, [&buffer] { std::vector<char>().swap(buffer); });
  if (!ok) {
    WriteLog("Failed unpack file.\n");
    WriteLog("Install path %s.\n", folder.c_str());
    WriteLog("UnZip error :%s.\n", errorText.c_str());
    return Fail(kPackageUnzipFileError);
  }
  WriteLog("Finish unpack file.\n");
  return platform::S_OK;
}

platform::HRESULT Unpacker::Run(const wchar_t* root, const wchar_t* packagePath, const wchar_t* installPath,
                                bool deleteTemporary, bool writeUninstaller) {
  // Cleared first, so a write error from an earlier unpack is not attributed to this one.
  ClearPackageWriteError();
  Event(kUnpackEventStart, 0);
  if (!OpenPackage(root, packagePath)) {
    // A package that is not there is -1; any other failure its system error.
    const int error = package_.LastError() == ENOENT ? -1 : package_.LastError();
    WriteLog("Open file error %d.\n", error);
    return Fail(error);
  }
  // Every size and offset is checked against the file before it is used.
  const int64_t fileSize = package_.Size();
  uint64_t blockOffset = 0;
  unsigned char raw[8] = {};
  const bool longEnough = fileSize >= static_cast<int64_t>(SetupInfo::kSize);
  // A file shorter than a block skips the read, leaving blockOffset at 0. It then fails below with
  // kPackageOffsetError, not a read error.
  if (longEnough && !ReadExact(kPackageBlockOffsetAt, raw, 8)) return Fail(kPackageReadFileError);
  for (int i = 7; i >= 0; --i) blockOffset = (blockOffset << 8) | raw[i];
  // longEnough is tested first, so fileSize - kSize is never relied on for a file shorter than a
  // block.
  if (!longEnough || blockOffset > static_cast<uint64_t>(fileSize) - SetupInfo::kSize) {
    WriteLog("Offset error %d  Offset - %d  file length- %d.\n", kPackageOffsetError, static_cast<int>(blockOffset),
             static_cast<int>(fileSize));
    return Fail(kPackageOffsetError);
  }
  SetupInfo info;
  if (!ReadExact(static_cast<int64_t>(blockOffset), info.bytes, SetupInfo::kSize)) return Fail(kPackageReadFileError);

  std::wstring folder;
  if (installPath) {
    // The MakeDirs result is not checked here; the folder check below catches a folder that could
    // not be made.
    MakeDirs(installPath);
    folder = installPath;
    WriteLog("StrCpyW lpszProgram. \n");
  } else {
    wchar_t path[kMaxPath] = {};
    // Without an install path, the folder is built from the block's subfolder name under the
    // program files location, and the block's 64-bit flag chooses which location.
    GetProgramFilesPath(path, AnsiToWide(info.SubFolderName()).c_str(), true, info.Is64BitFlag() != 0);
    folder = path;
    WriteLog("GetProgramPath lpszProgram. \n");
  }
  // Recorded before the folder check, so GetPackageInstallPath reports it even when this run then
  // fails.
  SetInstallPath(folder);
  WriteLog("lpszProgram path :%s \n", WideStringToOem(folder).c_str());
  const std::string nativeFolder = WideStringToUtf8(folder);
  // The folder the user chose may be a link to one: extraction follows it, so it exists.
  if (folder.empty() || !platform::IsDirectoryOrLinkToOne(nativeFolder))
    return Fail(kPackageDirWriteError, kPackageDirWriteError);

  const uint64_t size = static_cast<uint64_t>(fileSize);
  const uint64_t payloadOffset = info.PayloadOffset();
  const uint64_t payloadSize = info.PayloadSize();
  // The same two-step bounds check as in package_info. With a 1000-byte file, offset 900 and size
  // 200 fails because 200 > 1000 - 900.
  if (payloadOffset > size || payloadSize > size - payloadOffset) return Fail(kPackageReadFileError);
  const uint64_t uninstallerOffset = info.UninstallerOffset();
  const uint32_t uninstallerSize = info.UninstallerSize();
  // An uninstaller range outside the file gives kPackageOffsetError, whereas a bad payload range
  // gives kPackageReadFileError.
  if (uninstallerOffset > size || uninstallerSize > size - uninstallerOffset) return Fail(kPackageOffsetError);

  // The hook runs after every check and before any payload byte is read.
  if (GetUnpackTuning().afterChecks) GetUnpackTuning().afterChecks();
  // A payload larger than bufferRouteLimit goes through the temporary file; a payload exactly at
  // the limit still goes through memory.
  const platform::HRESULT unpacked =
      payloadSize > GetUnpackTuning().bufferRouteLimit
          ? UnpackThroughFile(nativeFolder, payloadOffset, payloadSize)
          : UnpackThroughBuffer(nativeFolder, payloadOffset, payloadSize, deleteTemporary);
  // The extraction's buffers were freed on the decoder's threads, into arenas that keep
  // freed memory: hundreds of MiB with many threads, held until the process ends otherwise.
  platform::ReleaseFreeMemory();
  // A failed extraction returns the error that Fail already stored and announced.
  if (unpacked != platform::S_OK) return unpacked;

  const std::wstring uninstallerPath = JoinPath(folder, L"uninstall.exe");
  // The uninstaller is read from the same open file whose ranges were checked, before the package
  // is closed.
  std::vector<char> uninstaller(uninstallerSize);
  if (uninstallerSize && !ReadExact(static_cast<int64_t>(uninstallerOffset), uninstaller.data(), uninstallerSize))
    return Fail(kPackageReadFileError);
  package_.Close();
  if (writeUninstaller) {
    WriteLog("Write uninstall file.\n");
    const std::string nativeUninstaller = WideStringToUtf8(uninstallerPath);
    platform::NativeFile out;
    // mode is what an ordinary create would get after the creation mask; a mask of 022 gives 0755.
    // The file is created 0700 and widened only after its bytes are written.
    const unsigned mode = 0777 & ~platform::GetCreationMask();
    // Deleting first and then creating without following links means an existing file or link at
    // that name is replaced, never written through.
    platform::DeleteFile(nativeUninstaller);
    bool written = out.CreateNoFollow(nativeUninstaller, 0700) &&
                   out.Write(uninstaller.data(), uninstaller.size()) && out.SetMode(mode);
    // Records the errno of the step that failed, so GetUnpackFailure can tell a full disk from a
    // folder that cannot be written.
    if (!written) NotePackageWriteError(out.LastError());
    out.Close();
    if (!written) return Fail(kPackageInstallFileError);
    WriteLog("Write uninstall bin.\n");
    const std::wstring binPath = uninstallerPath + L".bin";
    // The .bin file holds the whole information block, which ReadPackageInfoFile reads back from
    // its first bytes.
    if (WritePackageInfo(binPath.c_str(), info) != platform::S_OK) return Fail(kPackageInstallFileError);
  }
  // With writeUninstaller false, the finished event follows the extraction directly.
  Event(kUnpackEventFinished, 0);
  return platform::S_OK;
}

}  // namespace

UnpackTuning& GetUnpackTuning() {
  // A function-local static gives one tuning for the process, built on first use. Fields changed
  // through the returned reference apply to every later unpack.
  static UnpackTuning tuning;
  return tuning;
}

platform::HRESULT UnpackPackage(const wchar_t* packagePath, ProgressCallback callback, const wchar_t* installPath,
                                bool deleteTemporary, bool writeUninstaller) {
  return UnpackPackageBelow(nullptr, packagePath, std::move(callback), installPath, deleteTemporary,
                            writeUninstaller);
}

platform::HRESULT UnpackPackageBelow(const wchar_t* root, const wchar_t* packagePath, ProgressCallback callback,
                                     const wchar_t* installPath, bool deleteTemporary, bool writeUninstaller) {
  // A null path stores kPackagePointNull but raises no events, since no Unpacker is made.
  if (!packagePath) {
    SetPackageErrorCode(kPackagePointNull);
    return platform::E_POINTER;
  }
  // Each call gets a fresh Unpacker with its own package file. Only the install path and the error
  // codes are shared between calls.
  Unpacker unpacker(std::move(callback));
  return unpacker.Run(root, packagePath, installPath, deleteTemporary, writeUninstaller);
}

std::wstring GetPackageInstallPath() {
  std::lock_guard<std::mutex> lock(g_pathMutex);
  return g_installPath;
}
