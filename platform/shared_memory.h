// A view of an existing named shared-memory object: another process creates the object
// and reads what this one writes into it.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class SharedMemoryView {
 public:
  // Which step of Open failed.
  enum class Failure { kNone, kOpen, kMap };

  SharedMemoryView() = default;
  ~SharedMemoryView();
  SharedMemoryView(const SharedMemoryView&) = delete;
  SharedMemoryView& operator=(const SharedMemoryView&) = delete;

  // Opens the object (a leading "/" is added when the name has none) for reading and
  // writing and maps all of it; the object is never created. The descriptor is not kept:
  // the mapping holds the object. false with the failed step and its errno otherwise.
  bool Open(const std::string& name);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  Failure GetFailure() const { return failure_; }
  int GetError() const { return error_; }
  size_t GetSize() const { return size_; }
  void* GetData() const { return data_; }
  // Copies count bytes to the start of the view, cut at its end; false when nothing is
  // mapped.
  bool Write(const void* bytes, size_t count);

 private:
  void* data_ = nullptr;
  size_t size_ = 0;
  Failure failure_ = Failure::kNone;
  int error_ = 0;
};

}  // namespace platform
