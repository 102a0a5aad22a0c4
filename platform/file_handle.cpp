/*
 * Wraps POSIX descriptors as integer handles: the handle is the descriptor value itself, so every
 * call casts it back, and kInvalidFileHandle (-1) marks a failed open. OpenFileHandle maps the
 * access bits and the creation dispositions onto open flags and hands out only regular files. The
 * streaming calls retry system calls interrupted by a signal (EINTR). Position calls go through
 * lseek, file facts through statx with an fstat fallback, and times and modes through futimens and
 * fchmod.
 */
#include "platform/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {
// The streaming calls below pass the handle through this cast without checking it for a negative
// value.
int Fd(FileHandle handle) { return static_cast<int>(handle); }
}  // namespace

FileHandle OpenFileHandle(const std::string& path, uint32_t access, uint32_t disposition) {
  if (path.empty()) return kInvalidFileHandle;
  // O_CLOEXEC keeps the descriptor from passing to programs started through exec.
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
    // With access 0 the descriptor only names the file: fstat works on it, but reading and writing
    // through it do not.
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
  // O_PATH ignores O_CREAT and O_TRUNC, so a writable open does the creating first and is closed
  // at once. Example: access 0 with kCreateAlways first creates or empties the file, then reopens
  // it as O_PATH.
  if ((flags & O_PATH) && (flags & (O_CREAT | O_TRUNC))) {
    // Creating needs a writable descriptor; keep none of it afterwards.
    const int made = open(path.c_str(), (flags & ~O_PATH) | O_WRONLY, 0644);
    if (made < 0) return kInvalidFileHandle;
    close(made);
    // O_EXCL is cleared as well, so that with kCreateNew the second open does not fail on the file
    // just made.
    flags &= ~(O_CREAT | O_TRUNC | O_EXCL);
  }
  // O_NONBLOCK: opening a FIFO must not wait for its other end. Only regular files are handed out.
  const int fd = open(path.c_str(), flags | O_NONBLOCK, 0644);
  if (fd < 0) return kInvalidFileHandle;
  struct stat st {};
  // A directory, device or FIFO that did open is closed again and reported as a failure.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return kInvalidFileHandle;
  }
  // Clears the O_NONBLOCK used for the open, so later reads and writes on the file block as usual.
  if (!(flags & O_PATH)) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// A negative handle gives false without calling close.
bool CloseFileHandle(FileHandle handle) { return handle >= 0 && close(static_cast<int>(handle)) == 0; }

int64_t SeekFileHandle(FileHandle handle, int64_t offset, int origin) {
  if (handle < 0) return -1;
  // An origin outside 0 to 2 fails with -1 and never reaches lseek.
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


FileHandle OpenFileForReading(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidFileHandle : fd;
}

FileHandle CreateFileForWriting(const std::string& path, bool noFollow) {
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? kInvalidFileHandle : fd;
}

long ReadFromFile(FileHandle handle, void* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(Fd(handle), buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

long WriteToFile(FileHandle handle, const void* buffer, size_t size) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(Fd(handle), p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A write that returns 0 would repeat forever, so it ends the loop.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  // A partial write returns its count: 10 bytes asked, 4 written, then an error, gives 4. A size
  // of 0 gives 0, not -1.
  return done == 0 && size > 0 ? -1 : static_cast<long>(done);
}

bool GetFilePosition(FileHandle handle, uint64_t* position) {
  off_t at = ::lseek(Fd(handle), 0, SEEK_CUR);
  if (at < 0) return false;
  *position = static_cast<uint64_t>(at);
  return true;
}

bool SetFilePosition(FileHandle handle, uint64_t position) {
  // Succeeds only when lseek lands exactly on the requested offset.
  return ::lseek(Fd(handle), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

// F_GETFD fails on a descriptor that is not open, which gives false.
bool IsFileHandleOpen(FileHandle handle) { return handle >= 0 && ::fcntl(Fd(handle), F_GETFD) != -1; }

bool GetFileHandleFacts(FileHandle handle, FileHandleFacts* facts) {
  struct statx sx;
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself; the birth time
  // is used only when stx_mask says the file system reported it.
  if (::statx(Fd(handle), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
    facts->directory = S_ISDIR(sx.stx_mode);
    // Only the owner's write bit counts; group and other bits are ignored.
    facts->readOnly = (sx.stx_mode & S_IWUSR) == 0;
    facts->size = sx.stx_size;
    facts->accessTime = sx.stx_atime.tv_sec;
    facts->writeTime = sx.stx_mtime.tv_sec;
    facts->creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    return true;
  }
  // When statx fails, fstat gives the same facts but no birth time, so creationTime takes the
  // write time.
  struct stat st;
  if (::fstat(Fd(handle), &st) != 0) return false;
  facts->directory = S_ISDIR(st.st_mode);
  facts->readOnly = (st.st_mode & S_IWUSR) == 0;
  facts->size = static_cast<uint64_t>(st.st_size);
  facts->accessTime = st.st_atime;
  facts->writeTime = st.st_mtime;
  facts->creationTime = st.st_mtime;
  return true;
}

bool SetFileHandleTimes(FileHandle handle, int64_t accessTime, int64_t writeTime) {
  // times[0] is the access time and times[1] the modification time, both in whole seconds.
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(accessTime);
  times[0].tv_nsec = 0;
  times[1].tv_sec = static_cast<time_t>(writeTime);
  times[1].tv_nsec = 0;
  return ::futimens(Fd(handle), times) == 0;
}

// The mask keeps the permission, setuid, setgid and sticky bits: 0100644 becomes 0644.
bool SetFileHandleMode(FileHandle handle, unsigned mode) { return ::fchmod(Fd(handle), mode & 07777) == 0; }

// errno is read only when unlink failed; ENOENT counts as success, so a file that is already
// absent is reported gone.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

}  // namespace platform
