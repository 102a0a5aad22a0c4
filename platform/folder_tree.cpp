/*
 * Deletes a folder's contents through descriptors. DeleteTreeParts opens the root without
 * following a link, and DeleteParts recurses, naming each entry relative to its open parent
 * folder. No name is resolved through a path from the top, so a link swapped in anywhere is
 * removed as an entry, never entered.
 */
#include "platform/folder_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

// Takes ownership of dirFd: it is closed on every path, by closedir or directly when fdopendir
// fails.
bool DeleteParts(int dirFd, bool files, bool folders) {
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return false;
  }
  // All names are collected before any removal, so the folder is not changed while it is still
  // being read.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  const int fd = dirfd(dir);
  bool ok = true;
  for (const auto& name : names) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a non-folder, removed only when files
    // is set.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
      const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || !DeleteParts(child, files, folders)) ok = false;
      if (folders && unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (files && unlinkat(fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

bool DeleteTreeParts(const std::string& path, bool files, bool folders) {
  if (path.empty()) return false;
  std::string clean = path;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  const int fd = open(clean.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeleteParts(fd, files, folders);
  // The root is removed by its path, after DeleteParts has closed its descriptor.
  if (folders && rmdir(clean.c_str()) != 0) ok = false;
  return ok;
}

}  // namespace platform
