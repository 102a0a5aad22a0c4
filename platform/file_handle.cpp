#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

FileHandle OpenFileHandle(const std::string& path, uint32_t access, uint32_t disposition) {
  if (path.empty()) return kInvalidFileHandle;
  int flags = O_CLOEXEC;
  const bool read = access & kFileAccessRead;
  const bool write = access & kFileAccessWrite;
  if (read && write) {
    flags |= O_RDWR;
  } else if (write) {
    flags |= O_WRONLY;
  } else if (read) {
    flags |= O_RDONLY;
  } else {
    flags |= O_PATH;
  }
  switch (disposition) {
    case kCreateNew: flags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case kOpenExisting: break;
    case kOpenAlways: flags |= O_CREAT; break;
    case kTruncateExisting: flags |= O_TRUNC; break;
    default: return kInvalidFileHandle;
  }
  if ((flags & O_PATH) && (flags & (O_CREAT | O_TRUNC))) {
    // Creating needs a writable descriptor; keep none of it afterwards.
    const int made = open(path.c_str(), (flags & ~O_PATH) | O_WRONLY, 0644);
    if (made < 0) return kInvalidFileHandle;
    close(made);
    flags &= ~(O_CREAT | O_TRUNC | O_EXCL);
  }
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) return kInvalidFileHandle;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return kInvalidFileHandle;
  }
  return fd;
}

bool CloseFileHandle(FileHandle handle) { return handle >= 0 && close(static_cast<int>(handle)) == 0; }

int64_t SeekFileHandle(FileHandle handle, int64_t offset, int origin) {
  if (handle < 0) return -1;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) return -1;
  const off_t r = lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t GetFileHandleSize(FileHandle handle) {
  struct stat st {};
  if (handle < 0 || fstat(static_cast<int>(handle), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace platform
