/*
 * PositionalFile owns one descriptor in fd_ (-1 when closed). Each open call first closes whatever
 * was open. Reads and writes use pread and pwrite at explicit offsets, so they never move or
 * depend on a shared file position.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool PositionalFile::CreateSized(const std::string& path, int64_t size) {
  Close();
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  // A size of 0 or less skips ftruncate, because O_TRUNC has already emptied the file.
  if (size > 0 && ftruncate(fd_, size) != 0) {
    Close();
    return false;
  }
  return true;
}

bool PositionalFile::OpenRead(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

size_t PositionalFile::WriteAt(const void* data, size_t n, int64_t offset) {
  if (fd_ < 0 || data == nullptr) return 0;
  size_t done = 0;
  const char* p = static_cast<const char*>(data);
  while (done < n) {
    const ssize_t w = pwrite(fd_, p + done, n - done, offset + static_cast<int64_t>(done));
    if (w < 0 && errno == EINTR) continue;
    // An error, or a write of 0 bytes, stops the loop; the caller then sees a count short of n.
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  return done;
}

int64_t PositionalFile::ReadAt(void* data, size_t n, int64_t offset) {
  if (fd_ < 0) return -1;
  size_t done = 0;
  char* p = static_cast<char*>(data);
  while (done < n) {
    const ssize_t r = pread(fd_, p + done, n - done, offset + static_cast<int64_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // End of file ends the loop, and the bytes read so far are returned.
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(done);
}

int64_t PositionalFile::Size() const {
  struct stat st{};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

int PositionalFile::Close() {
  if (fd_ < 0) return 0;
  const int result = close(fd_);
  // fd_ is reset even when close fails, so a second Close and the destructor return 0 and do not
  // close again.
  fd_ = -1;
  return result;
}

}  // namespace platform
