/*
 * Mounts a size-limited tmpfs on a new unique folder when the process runs as root, leaving in
 * why_ the first step that stopped it, and undoes both in reverse order when the object ends.
 * RerunThisTestOnATmpfs works without that object: it builds one shell command that enters a
 * private mount namespace, mounts the tmpfs over the given folder there and execs this same test
 * binary, filtered to the current test.
 */
#include "tests/support/small_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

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
  // nosuid and nodev keep setuid bits and device files on the test's disk from taking effect.
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("the kernel refused the tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // The unmount comes first, so DeleteTree removes the empty mount point and not the tmpfs's
  // files.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) platform::DeleteTree(path_);
}

void RerunThisTestOnATmpfs(const std::string& folder, const std::string& mountOptions) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string test = std::string(info->test_suite_name()) + "." + info->name();
  auto quote = [](const std::string& text) { return "'" + text + "'"; };  // test paths hold no quote
  // The folder and the binary arrive as $0 and $1, the extra arguments of sh -c, so the script
  // text never has to quote them.
  const std::string script =
      "mount -t tmpfs -o " + mountOptions + " lumenix-test \"$0\" && exec \"$1\" --gtest_filter=" + test;
  // Root needs no user mapping; any other user asks unshare to map it to root in the new
  // namespace.
  const std::string command = std::string("unshare --mount --propagation private") +
                              (::geteuid() == 0 ? "" : " --map-root-user") + " sh -c " + quote(script) + " " +
                              quote(folder) + " " + quote(self) + " >/dev/null 2>&1";
  static_cast<void>(std::system(command.c_str()));  // the second run's file tells
}
