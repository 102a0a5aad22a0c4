/*
 * Reads a whole file through one descriptor. The open refuses a final symbolic link and never
 * blocks, and fstat on that same descriptor rejects anything but a regular file.
 */
#include "platform/safe_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool ReadRegularFileNoFollow(const std::string& path, std::string* out) {
  out->clear();
  // O_NONBLOCK: a FIFO planted in the name must not block the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      // A read error drops what was already appended, so a false result leaves out empty on every
      // path.
      out->clear();
      return false;
    }
    if (n == 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace platform
