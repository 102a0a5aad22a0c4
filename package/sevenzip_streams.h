// Streams handed to the 7-Zip library: a file to read (the archive, or a file being packed),
// a file to write (an extracted item, or the archive being made) and a memory buffer.
#pragma once

#include <string>

#include "package/sevenzip_com.h"
#include "platform/file.h"

namespace sevenzip {

class FileInStream final : public IInStream {
 public:
  explicit FileInStream(platform::NativeFile file) : file_(std::move(file)) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  LUMENIX_COM_REFCOUNT
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

 private:
  ~FileInStream() = default;
  RefCount refs_;
  platform::NativeFile file_;
};

class MemoryInStream final : public IInStream {
 public:
  explicit MemoryInStream(std::string bytes) : bytes_(std::move(bytes)) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  LUMENIX_COM_REFCOUNT
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

 private:
  ~MemoryInStream() = default;
  RefCount refs_;
  std::string bytes_;
  uint64_t position_ = 0;
};

// Writes to a file; a failed write (disk full included) fails the library's call with
// an error, so no failure can pass as success.
class FileOutStream final : public IOutStream {
 public:
  explicit FileOutStream(platform::NativeFile* file) : file_(file) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  LUMENIX_COM_REFCOUNT
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  HRESULT SetSize(uint64_t newSize) override;
  bool Failed() const { return failed_; }
  int Error() const { return error_; }

 private:
  ~FileOutStream() = default;
  RefCount refs_;
  platform::NativeFile* file_;  // owned by the caller, outlives every use by the library
  bool failed_ = false;
  int error_ = 0;
};

class MemoryOutStream final : public ISequentialOutStream {
 public:
  explicit MemoryOutStream(size_t limit) : limit_(limit) {}
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  LUMENIX_COM_REFCOUNT
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override;
  const std::string& Bytes() const { return bytes_; }

 private:
  ~MemoryOutStream() = default;
  RefCount refs_;
  size_t limit_;
  std::string bytes_;
};

// The HRESULT a failed file call gives, from its errno.
HRESULT HresultFromFileError(int error);

}  // namespace sevenzip
