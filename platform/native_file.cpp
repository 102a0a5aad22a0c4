// NativeFile and the path-metadata helpers of platform/file.h.
#include <fcntl.h>
#include <sched.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/folder_chain.h"

namespace platform {

NativeFile::~NativeFile() { Close(); }

NativeFile::NativeFile(NativeFile&& other) noexcept : fd_(other.fd_), lastError_(other.lastError_.load()) {
  other.fd_ = -1;
}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    lastError_ = other.lastError_.load();
    other.fd_ = -1;
  }
  return *this;
}

bool NativeFile::OpenRead(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) lastError_ = errno;
  return fd_ >= 0;
}

bool NativeFile::OpenDuplicate(int descriptor) {
  Close();
  fd_ = descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
  if (fd_ < 0) lastError_ = descriptor < 0 ? EBADF : errno;
  return fd_ >= 0;
}

bool NativeFile::CreateNoFollow(const std::string& path, unsigned mode) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd_ < 0) lastError_ = errno;
  return fd_ >= 0;
}

std::FILE* OpenStreamNoFollow(const std::string& path, const char* mode) {
  if (!mode) return nullptr;
  int flags = O_NOFOLLOW | O_CLOEXEC;
  const bool update = std::string(mode).find('+') != std::string::npos;
  switch (mode[0]) {
    case 'r': flags |= update ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  for (const char* p = mode + 1; *p; ++p) {
    if (*p != '+' && *p != 'b' && *p != 't' && *p != 'e') {
      errno = EINVAL;
      return nullptr;
    }
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

namespace {

// A new file at name inside the folder at (AT_FDCWD: a path), opened with access (O_WRONLY or
// O_RDWR). O_EXCL never opens what is already there, not even through a link; whatever file or
// link is there is removed and the name claimed again. A folder there fails with EISDIR. -1 with
// errno on failure.
int CreateAnewAt(int at, const std::string& name, int access) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::openat(at, name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (errno != EEXIST) return -1;
    struct stat info {};
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  errno = EEXIST;  // something keeps reappearing at the name
  return -1;
}

// The folder of path below root, opened (and made) as the "Below" calls reach it, and the
// file's name in it; -1 with errno on failure.
int OpenFolderOfBelow(const std::string& root, const std::string& path, bool create, std::string* leaf) {
  std::vector<std::string> names;
  if (!SplitBelow(root, path, &names)) return -1;
  if (names.empty()) {
    errno = EINVAL;
    return -1;
  }
  *leaf = names.back();
  names.pop_back();
  return OpenFolderChain(root, names, create);
}

// Runs open on the folder of path below root, then closes the folder; its result, errno kept.
template <typename Open>
int InFolderBelow(const std::string& root, const std::string& path, bool create, Open open) {
  std::string leaf;
  const int folder = OpenFolderOfBelow(root, path, create, &leaf);
  if (folder < 0) return -1;
  const int fd = open(folder, leaf);
  const int error = errno;
  ::close(folder);
  errno = error;
  return fd;
}

std::FILE* StreamOf(int fd) {
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (!stream) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

std::FILE* CreateStreamAnew(const std::string& path) { return StreamOf(CreateAnewAt(AT_FDCWD, path, O_WRONLY)); }

std::FILE* CreateStreamAnewBelow(const std::string& root, const std::string& path) {
  return StreamOf(InFolderBelow(root, path, true, [](int folder, const std::string& leaf) {
    return CreateAnewAt(folder, leaf, O_WRONLY);
  }));
}

bool NativeFile::CreateSized(const std::string& path, int64_t size) {
  Close();
  return SizeNew(CreateAnewAt(AT_FDCWD, path, O_RDWR), size);
}

bool NativeFile::CreateSizedBelow(const std::string& root, const std::string& path, int64_t size) {
  Close();
  return SizeNew(InFolderBelow(root, path, true, [](int folder, const std::string& leaf) {
                   return CreateAnewAt(folder, leaf, O_RDWR);
                 }),
                 size);
}

bool NativeFile::SizeNew(int fd, int64_t size) {
  fd_ = fd;
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  if (size > 0 && ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    lastError_ = errno;
    Close();
    return false;
  }
  return true;
}

bool NativeFile::OpenReadBelow(const std::string& root, const std::string& path) {
  Close();
  fd_ = InFolderBelow(root, path, false, [](int folder, const std::string& leaf) {
    // O_NONBLOCK: a FIFO at the name never holds the open.
    return ::openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd_ < 0) {
    lastError_ = errno;
    return false;
  }
  // Only a regular file is read, as without a root.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    lastError_ = EINVAL;
    return false;
  }
  return true;
}

int NativeFile::Close() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  return result;
}

int64_t NativeFile::Read(void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      lastError_ = errno;
      return -1;
    }
  }
}

bool NativeFile::Write(const void* buffer, size_t size) {
  // The kernel gives a write page-cache blocks as large as the write. Large blocks come from
  // the free memory's large runs, which a virtual machine may have handed back to its host:
  // each is then faulted back in on first touch. 512 MiB written in 1 MiB writes took 0.5 to
  // 1.6 s there, in 64 KiB writes 0.13 to 0.18 s; elsewhere the extra calls cost next to nothing.
  constexpr size_t kPiece = 65536;
  const char* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size < kPiece ? size : kPiece);
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      return false;
    }
    if (n == 0) {
      lastError_ = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool NativeFile::CopyFrom(NativeFile& source, uint64_t sourceOffset, uint64_t size, char* buffer, size_t bufferSize,
                          bool inKernel) {
  lastError_ = 0;
  source.lastError_ = 0;
  uint64_t done = 0;
  // One call moves at most this much, so a copy stays interruptible and never overflows ssize_t.
  constexpr uint64_t kKernelPiece = 1ull << 30;
  while (inKernel && done < size) {
    loff_t from = static_cast<loff_t>(sourceOffset + done);
    const uint64_t left = size - done;
    const ssize_t n = ::copy_file_range(source.fd_, &from, fd_, nullptr,
                                        static_cast<size_t>(left < kKernelPiece ? left : kKernelPiece), 0);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Not offered between these file systems (EXDEV, ENOSYS, EOPNOTSUPP, ...), a real error,
      // or 0 from a file system that cannot tell its size: the next way does the rest and
      // reports a real error or end itself.
      break;
    }
  }
  // Between file systems the kernel still copies through its pipe buffers: one copy of the
  // bytes where reads and writes make two (those reach 0.8 of the kernel copy's pace).
  while (inKernel && done < size) {
    off_t from = static_cast<off_t>(sourceOffset + done);
    const uint64_t left = size - done;
    const ssize_t n =
        ::sendfile(fd_, source.fd_, &from, static_cast<size_t>(left < kKernelPiece ? left : kKernelPiece));
    if (n > 0) {
      done += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  while (done < size) {
    if (!buffer || bufferSize == 0) {
      lastError_ = EINVAL;
      return false;
    }
    const uint64_t left = size - done;
    const size_t piece = left < bufferSize ? static_cast<size_t>(left) : bufferSize;
    const ssize_t n = ::pread(source.fd_, buffer, piece, static_cast<off_t>(sourceOffset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      source.lastError_ = errno;
      return false;
    }
    if (n == 0) return false;
    if (!Write(buffer, static_cast<size_t>(n))) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

int64_t NativeFile::ReadAt(void* buffer, size_t size, uint64_t offset) {
  size_t done = 0;
  char* p = static_cast<char*>(buffer);
  while (done < size) {
    const ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool NativeFile::WriteAt(const void* buffer, size_t size, uint64_t offset) {
  return WritePartAt(buffer, size, offset) == size;
}

size_t NativeFile::WritePartAt(const void* buffer, size_t size, uint64_t offset) {
  const char* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      lastError_ = errno;
      break;
    }
    if (n == 0) {
      lastError_ = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

int64_t NativeFile::Seek(int64_t offset, int origin) {
  const off_t r = ::lseek(fd_, static_cast<off_t>(offset), origin);
  if (r < 0) lastError_ = errno;
  return r;
}

int64_t NativeFile::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool NativeFile::SetSize(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
  lastError_ = errno;
  return false;
}

bool NativeFile::SetMode(unsigned mode) {
  if (::fchmod(fd_, mode) == 0) return true;
  lastError_ = errno;
  return false;
}

bool NativeFile::SetModifiedTime(int64_t seconds, uint32_t nanoseconds) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  if (::futimens(fd_, times) == 0) return true;
  lastError_ = errno;
  return false;
}

PathInfo GetPathInfo(const std::string& path) {
  PathInfo info;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return info;
  info.exists = true;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.isLink = S_ISLNK(st.st_mode);
  info.isRegular = S_ISREG(st.st_mode);
  info.mode = st.st_mode;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modifiedSeconds = st.st_mtim.tv_sec;
  info.modifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  return info;
}

bool ReadSymbolicLink(const std::string& path, std::string* target) {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return false;
  target->assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

bool CreateSymbolicLink(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}

bool SetPathMode(const std::string& path, unsigned mode) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  return ::chmod(path.c_str(), mode) == 0;
}

bool SetPathModifiedTime(const std::string& path, int64_t seconds, uint32_t nanoseconds) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

unsigned GetCreationMask() {
  // Read from /proc so that no other thread ever sees a changed mask.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

unsigned GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n ? n : 1;
}

}  // namespace platform
