#include "tests/support/small_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

SmallTmpfs::SmallTmpfs(const std::string& parent, int64_t sizeBytes) {
  if (::geteuid() != 0) {
    why_ = "mounting a tmpfs needs root";
    return;
  }
  path_ = platform::CreateUniqueTempFolder(parent, "tmpfs-");
  if (path_.empty()) {
    why_ = "no folder to mount on";
    return;
  }
  const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0700";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("the kernel refused the tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) platform::DeleteTree(path_);
}
