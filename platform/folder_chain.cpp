#include "platform/folder_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file.h"

namespace platform {

namespace {

// One step down: the folder name inside the open folder at, opened (and with create made or
// put in place of a link). -1 with errno.
int OpenStep(int at, const std::string& name, bool create) {
  // A bounded number of rounds: something that keeps reappearing at the name wins nothing.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == EINTR) continue;
    if (!create) return -1;
    if (errno == ENOENT) {
      if (::mkdirat(at, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
      continue;
    }
    if (errno != ELOOP && errno != ENOTDIR) return -1;
    struct stat info {};
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return -1;
    }
    if (!S_ISLNK(info.st_mode)) {
      errno = ENOTDIR;  // a file of the user's: never removed
      return -1;
    }
    if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) return -1;
  }
  errno = ELOOP;
  return -1;
}

}  // namespace

bool SplitBelow(const std::string& root, const std::string& path, std::vector<std::string>* names) {
  names->clear();
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string prefix = base == "/" ? base : base + "/";
  if (base.empty() || path.compare(0, prefix.size(), prefix) != 0) {
    errno = EINVAL;
    return false;
  }
  size_t at = prefix.size();
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string name = path.substr(at, slash - at);
    if (name == "." || name == "..") {
      names->clear();
      errno = EINVAL;
      return false;
    }
    if (!name.empty()) names->push_back(name);
    at = slash + 1;
  }
  return true;
}

int OpenFolderChain(const std::string& root, const std::vector<std::string>& names, bool create) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (size_t i = 0; fd >= 0 && i < names.size(); ++i) {
    const int next = OpenStep(fd, names[i], create);
    const int error = errno;
    ::close(fd);
    errno = error;
    fd = next;
  }
  return fd;
}

bool MakeFoldersBelow(const std::string& root, const std::string& path) {
  std::vector<std::string> names;
  if (!SplitBelow(root, path, &names)) return false;
  const int fd = OpenFolderChain(root, names, true);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace platform
