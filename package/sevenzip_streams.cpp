/*
 * Implements the stream objects the 7-Zip library reads from and writes to, and turns file errors
 * into HRESULTs. The file streams pass reads, seeks and size changes on to platform::NativeFile,
 * while the memory streams keep a position over a std::string. SeekIn gives the memory input
 * stream its seek rules: origin 0, 1 or 2 counts from the start, the current position or the end,
 * and a target before zero is refused. Every Read and Write sets *processed to 0 first, so a
 * failed call reports no bytes.
 */
#include "package/sevenzip_streams.h"

#include <cerrno>
#include <cstring>

namespace sevenzip {
namespace {

HRESULT SeekIn(uint64_t size, uint64_t* position, int64_t offset, uint32_t origin, uint64_t* newPosition) {
  int64_t base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<int64_t>(*position); break;
    case 2: base = static_cast<int64_t>(size); break;
    default: return kE_INVALIDARG;
  }
  // Position 10 with offset -4 and origin 1 gives 6. A target past the end is accepted, and Read
  // then returns nothing.
  const int64_t target = base + offset;
  if (target < 0) return HresultFromErrno(EINVAL);  // seek before the start
  *position = static_cast<uint64_t>(target);
  if (newPosition) *newPosition = *position;
  return kS_OK;
}

}  // namespace

HRESULT HresultFromFileError(int error) {
  if (error == ENOMEM) return kE_OUTOFMEMORY;
  // A failure that left errno at 0 is reported as EIO, so it still maps to an error code.
  return HresultFromErrno(error ? error : EIO);
}

HRESULT FileInStream::QueryInterface(const GUID& iid, void** object) {
  return QueryOneInterface<IInStream>(this, iid, object, {&kIID_IUnknown, &kIID_ISequentialInStream, &kIID_IInStream});
}

HRESULT FileInStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  // A zero-byte read skips the file call.
  if (size == 0) return kS_OK;
  const int64_t n = file_.Read(data, size);
  if (n < 0) return HresultFromFileError(file_.LastError());
  // This may be fewer than size; at end of file it is 0 with kS_OK.
  if (processed) *processed = static_cast<uint32_t>(n);
  return kS_OK;
}

HRESULT FileInStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  // Origins above 2 are refused here before they reach the file.
  if (origin > 2) return kE_INVALIDARG;
  const int64_t r = file_.Seek(offset, static_cast<int>(origin));
  if (r < 0) return HresultFromFileError(file_.LastError());
  if (newPosition) *newPosition = static_cast<uint64_t>(r);
  return kS_OK;
}

HRESULT MemoryInStream::QueryInterface(const GUID& iid, void** object) {
  return QueryOneInterface<IInStream>(this, iid, object, {&kIID_IUnknown, &kIID_ISequentialInStream, &kIID_IInStream});
}

HRESULT MemoryInStream::Read(void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  if (position_ >= bytes_.size()) return kS_OK;
  const uint64_t left = bytes_.size() - position_;
  const uint32_t n = static_cast<uint32_t>(left < size ? left : size);
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  if (processed) *processed = n;
  return kS_OK;
}

HRESULT MemoryInStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  return SeekIn(bytes_.size(), &position_, offset, origin, newPosition);
}

HRESULT FileOutStream::QueryInterface(const GUID& iid, void** object) {
  return QueryOneInterface<IOutStream>(this, iid, object, {&kIID_IUnknown, &kIID_ISequentialOutStream, &kIID_IOutStream});
}

HRESULT FileOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  if (size == 0) return kS_OK;
  if (!file_->Write(data, size)) {
    // The failure is also kept in failed_ and error_, so the owner can read it through Failed and
    // Error after the library's call returns.
    failed_ = true;
    error_ = file_->LastError();
    return HresultFromFileError(error_);
  }
  if (processed) *processed = size;
  return kS_OK;
}

HRESULT FileOutStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  if (origin > 2) return kE_INVALIDARG;
  const int64_t r = file_->Seek(offset, static_cast<int>(origin));
  if (r < 0) return HresultFromFileError(file_->LastError());
  if (newPosition) *newPosition = static_cast<uint64_t>(r);
  return kS_OK;
}

HRESULT FileOutStream::SetSize(uint64_t newSize) {
  // A failed resize maps the file's errno like any other file error.
  if (!file_->SetSize(newSize)) return HresultFromFileError(file_->LastError());
  return kS_OK;
}

HRESULT MemoryOutStream::QueryInterface(const GUID& iid, void** object) {
  return QueryOneInterface<ISequentialOutStream>(this, iid, object, {&kIID_IUnknown, &kIID_ISequentialOutStream});
}

HRESULT MemoryOutStream::Write(const void* data, uint32_t size, uint32_t* processed) {
  if (processed) *processed = 0;
  // A write that would take the buffer past limit_ is refused whole and nothing is appended: with
  // limit 100 and 90 bytes held, a 20-byte write fails.
  if (bytes_.size() + size > limit_) return HresultFromErrno(ENAMETOOLONG);
  bytes_.append(static_cast<const char*>(data), size);
  if (processed) *processed = size;
  return kS_OK;
}

}  // namespace sevenzip
