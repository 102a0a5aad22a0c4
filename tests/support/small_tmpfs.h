// A small tmpfs of its own, mounted on a new folder, for tests that need a disk that really
// fills up. Mounting needs root: without it (or where the kernel refuses) nothing is mounted
// and Why() says why, for the test to skip.
#pragma once

#include <cstdint>
#include <string>

class SmallTmpfs {
 public:
  // A new folder inside parent, with a tmpfs of sizeBytes mounted on it.
  SmallTmpfs(const std::string& parent, int64_t sizeBytes);
  // Unmounts (lazily, so a file still open does not keep it) and removes the folder.
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

// Runs the current test again, in a mount namespace of its own (as root, or mapped to root
// where the kernel lets a user make one) in which a tmpfs with these mount options covers
// folder: only that second run sees the mount, and nothing is left mounted after it. The
// second run finds what to do in its environment and tells its outcome in a file.
void RerunThisTestOnATmpfs(const std::string& folder, const std::string& mountOptions);
