// The renames of platform/file.h: a private temporary file renamed over its target, and a
// rename that never replaces its target.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file.h"

namespace platform {

bool ReplaceFileContents(const std::string& path, const std::string& bytes, unsigned mode, bool sync) {
  if (path.empty() || path.back() == '/') return false;
  // mkostemp creates the name with O_CREAT|O_EXCL: a link or file already there makes it try
  // another random name, never open what is there.
  const std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string temporary(name.data());

  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  size_t written = 0;
  while (ok && written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  if (ok && sync && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

namespace {

std::atomic<bool> g_flagUnsupported{false};

bool RenameNoReplaceFallback(const std::string& from, const std::string& to) {
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode)) {
    // A new hard link fails with EEXIST when anything is at to.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    if (::unlink(from.c_str()) == 0) return true;
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  // A folder cannot be hard-linked: claim the name with a folder of our own, which rename may
  // replace because it is empty (it fails when someone put something into it meanwhile).
  if (::mkdir(to.c_str(), 0700) != 0) return false;
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  const int error = errno;
  ::rmdir(to.c_str());
  errno = error;
  return false;
}

}  // namespace

bool RenameNoReplace(const std::string& from, const std::string& to, int* error) {
  bool ok = false;
  if (from.empty() || to.empty()) {
    errno = ENOENT;
  } else if (!g_flagUnsupported.load() &&
             ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    ok = true;
  } else if (g_flagUnsupported.load() || errno == EINVAL || errno == ENOSYS) {
    // The file system (or kernel) does not offer the flag.
    ok = RenameNoReplaceFallback(from, to);
  }
  if (!ok && error) *error = errno;
  return ok;
}

void SetRenameNoReplaceFlagUnsupported(bool unsupported) { g_flagUnsupported.store(unsupported); }

}  // namespace platform
