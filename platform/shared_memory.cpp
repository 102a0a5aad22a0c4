/*
 * Maps a shared-memory object created by someone else, read and write, for the whole size fstat
 * reports. Open records the failed step and its errno in failure_ and error_. Close runs first in
 * Open and in the destructor, so a view holds at most one mapping.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

SharedMemoryView::~SharedMemoryView() { Close(); }

bool SharedMemoryView::Open(const std::string& name) {
  Close();
  failure_ = Failure::kNone;
  error_ = 0;
  // "foo" becomes "/foo"; "/foo" is kept as it is.
  const std::string objectName = !name.empty() && name[0] == '/' ? name : "/" + name;
  const int fd = shm_open(objectName.c_str(), O_RDWR, 0);
  if (fd < 0) {
    failure_ = Failure::kOpen;
    error_ = errno;
    return false;
  }
  struct stat info {};
  void* data = MAP_FAILED;
  if (fstat(fd, &info) != 0) {
    error_ = errno;
  } else if (info.st_size <= 0) {
    // An empty object has nothing to map (mmap refuses a length of 0).
    error_ = EINVAL;
  } else {
    data = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) error_ = errno;
  }
  close(fd);
  if (data == MAP_FAILED) {
    failure_ = Failure::kMap;
    return false;
  }
  data_ = data;
  size_ = static_cast<size_t>(info.st_size);
  return true;
}

void SharedMemoryView::Close() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

bool SharedMemoryView::Write(const void* bytes, size_t count) {
  if (!data_) return false;
  // Copies the smaller of count and size_: a 10-byte write into a 4-byte view copies 4 bytes and
  // still returns true.
  std::memcpy(data_, bytes, count < size_ ? count : size_);
  return true;
}

}  // namespace platform
