/*
 * Reads and writes the package information block of SetupInfo::kSize bytes. Its offset is stored
 * as an 8-byte little-endian number at kPackageBlockOffsetAt in the package. ReadBlock reads and
 * bounds-checks that offset, then the block. The public readers fill a SetupInfo from a package or
 * from a standalone block file, and WritePackageInfo saves one. CheckPackageMd5 uses the block's
 * uninstaller offset, size and digest to hash the uninstaller bytes and compare.
 */
#include "package/package_info.h"

#include <cstring>
#include <vector>

#include "foundation/jfile.h"
#include "foundation/md5.h"

namespace {

// Reads exactly size bytes at offset; false on a short read.
bool ReadAt(JFile* file, int64_t offset, void* buffer, int size) {
  if (file->Seek(offset, SEEK_SET) != 0) return false;
  return file->Read(buffer, size) == size;
}

bool ReadBlock(JFile* file, SetupInfo* info) {
  const int64_t size = file->GetSize();
  unsigned char raw[8];
  if (size < static_cast<int64_t>(SetupInfo::kSize) || !ReadAt(file, kPackageBlockOffsetAt, raw, 8)) return false;
  uint64_t offset = 0;
  // Bytes are shifted in from raw[7] down to raw[0], so raw[0] is least significant. For example,
  // raw = {0x00,0x10,0,...,0} gives 0x1000 = 4096.
  for (int i = 7; i >= 0; --i) offset = (offset << 8) | raw[i];
  // Size is already known to be at least kSize, so the subtraction cannot wrap. With a 10000-byte
  // file and a 4096-byte block, the largest accepted offset is 5904, which keeps the whole block
  // inside the file.
  if (offset > static_cast<uint64_t>(size) - SetupInfo::kSize) return false;
  info->Reset();
  return ReadAt(file, static_cast<int64_t>(offset), info->bytes, static_cast<int>(SetupInfo::kSize));
}

}  // namespace

platform::HRESULT ReadPackageInfo(const wchar_t* packagePath, SetupInfo* info) {
  if (!packagePath || !info) return platform::E_POINTER;
  JFile file;
  if (!file.Open(packagePath, JFile::kReadBinary)) return platform::E_FAIL;
  return ReadBlock(&file, info) ? platform::S_OK : platform::E_FAIL;
}

platform::HRESULT ReadPackageInfoFile(const wchar_t* path, SetupInfo* info) {
  if (!path || !info) return platform::E_POINTER;
  JFile file;
  if (!file.Open(path, JFile::kReadBinary)) return platform::E_FAIL;
  // A standalone block file must hold at least one whole block; extra bytes after it are ignored.
  if (file.GetSize() < static_cast<int64_t>(SetupInfo::kSize)) return platform::E_FAIL;
  return ReadAt(&file, 0, info->bytes, static_cast<int>(SetupInfo::kSize)) ? platform::S_OK : platform::E_FAIL;
}

platform::HRESULT WritePackageInfo(const wchar_t* path, const SetupInfo& info) {
  if (!path) return platform::E_POINTER;
  JFile file;
  if (!file.Open(path, JFile::kWriteBinary)) return platform::E_FAIL;
  return file.Write(info.bytes, static_cast<int>(SetupInfo::kSize)) == static_cast<int>(SetupInfo::kSize)
             ? platform::S_OK
             : platform::E_FAIL;
}

bool CheckPackageMd5(const wchar_t* packagePath) {
  if (!packagePath) return false;
  JFile file;
  if (!file.Open(packagePath, JFile::kReadBinary)) return false;
  SetupInfo info;
  if (!ReadBlock(&file, &info)) return false;
  const uint64_t size = static_cast<uint64_t>(file.GetSize());
  const uint64_t offset = info.UninstallerOffset();
  const uint32_t length = info.UninstallerSize();
  // Two comparisons keep offset + length from ever being computed. size - offset is only evaluated
  // once offset <= size holds, so it cannot wrap.
  if (offset > size || length > size - offset) return false;
  std::vector<unsigned char> bytes(length);
  // A zero length skips the read and hashes an empty buffer.
  if (length && !ReadAt(&file, static_cast<int64_t>(offset), bytes.data(), static_cast<int>(length))) return false;
  unsigned char digest[16];
  Md5Digest md5;
  md5.HashBuffer(bytes.data(), length, digest);
  // The stored digest is the 16 bytes starting at kUninstallerMd5At inside the block.
  return std::memcmp(digest, info.bytes + SetupInfo::kUninstallerMd5At, 16) == 0;
}
