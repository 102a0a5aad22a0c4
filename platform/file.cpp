/*
 * Implements the native-path file helpers on POSIX calls: INI lookups through a line scanner, type
 * tests with lstat or stat, folder creation, free space, temporary folders, listing and tree
 * deletion. Tree deletion works on open folder descriptors: each folder is opened with O_NOFOLLOW
 * and its entries are handled by name relative to it, so a link inside is unlinked and never
 * entered.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/ascii_case.h"

namespace platform {
namespace {

// Strips ASCII whitespace at both ends: "  a b \t" gives "a b".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsAsciiSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsAsciiSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool FindProfileValue(const std::string& section, const std::string& key, const std::string& path,
                      std::string* value) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    // Drops the carriage return of a CRLF line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string t = Trim(line);
    // Only ";" starts a comment line.
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[') {
      const size_t close = t.find(']');
      // A header without "]" ends the current section; the name is trimmed and compared in any
      // ASCII case, so "[ Root ]" matches "root".
      inSection = close != std::string::npos && EqualAsciiNoCase(Trim(t.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    // The key ends at the first "=", so "a=b=c" gives key "a" and value "b=c"; the first match in
    // file order wins.
    const size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (EqualAsciiNoCase(Trim(t.substr(0, eq)), key)) {
      *value = Trim(t.substr(eq + 1));
      return true;
    }
  }
  return false;
}

// Removes the files and/or the folders inside the open folder fd; true when all went.
bool DeleteParts(int dirFd, bool files, bool folders) {
  // On success the DIR takes over dirFd and closedir releases it; on failure it is closed here, so
  // the caller's descriptor is always consumed.
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return false;
  }
  // Names are collected before anything is removed, so removals do not disturb the readdir walk.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  const int fd = dirfd(dir);
  bool ok = true;
  for (const auto& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ok = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      // O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
      const int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // Folders are entered even when only files go; the recursive call consumes child.
      if (child < 0 || !DeleteParts(child, files, folders)) ok = false;
      // A folder is removed after its contents; when files are kept, a non-empty one fails here
      // and makes the result false.
      if (folders && unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) ok = false;
    } else if (files && unlinkat(fd, name.c_str(), 0) != 0) {
      ok = false;
    }
  }
  closedir(dir);
  return ok;
}

}  // namespace

int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& path) {
  std::string value;
  if (!FindProfileValue(section, key, path, &value)) return defaultValue;
  // strtol in base 10: "12abc" gives 12, "abc" gives 0.
  return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
  std::string value;
  return FindProfileValue(section, key, path, &value) ? value : defaultValue;
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // lstat, so a dangling link counts as existing.
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsDirectoryOrLinkToOne(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool MakeDirectory(const std::string& path) {
  if (path.empty()) return false;
  // mkdir's errno is saved before stat can overwrite it.
  const int error = mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
  struct stat st {};
  // A folder that already existed (EEXIST) also counts as success.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  // mkdir's own reason, not the lookup's that follows it.
  errno = error != 0 && error != EEXIST ? error : ENOTDIR;
  return false;
}

bool GetFreeSpaceBytes(const std::string& path, uint64_t* freeBytes) {
  std::string probe = path.empty() ? std::string("/") : path;
  struct statvfs vfs {};
  // Walk up to the nearest existing folder: the install folder may not exist yet.
  while (statvfs(probe.c_str(), &vfs) != 0) {
    // Cuts the last component: "/a/b/c" is tried as "/a/b", then "/a", then "/"; a relative name
    // without "/" fails.
    const size_t slash = probe.find_last_of('/');
    if (slash == std::string::npos) return false;
    if (slash == 0) {
      if (probe == "/") return false;
      probe = "/";
    } else {
      probe.resize(slash);
    }
  }
  // Root may also use the blocks reserved for it.
  const uint64_t blocks = geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail;
  *freeBytes = blocks * static_cast<uint64_t>(vfs.f_frsize);
  return true;
}

bool DeleteTreeParts(const std::string& path, bool files, bool folders) {
  if (path.empty()) return false;
  std::string clean = path;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  // O_NOFOLLOW: a link given as the tree itself is not followed either.
  const int fd = open(clean.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = DeleteParts(fd, files, folders);
  if (folders && rmdir(clean.c_str()) != 0) ok = false;
  return ok;
}

// IsDirectory uses lstat, so a link to a folder is refused here.
bool DeleteTree(const std::string& path) { return IsDirectory(path) && DeleteTreeParts(path, true, true); }

std::string GetTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string CreateUniqueTempFolder(const std::string& parent, const std::string& prefix) {
  std::string base = parent.empty() ? GetTempFolder() : parent;
  if (base.back() != '/') base += '/';
  std::string pattern = base + prefix + "XXXXXX";
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-ended copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) return {};
  return std::string(buffer.data());
}

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  const int fd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    DirectoryEntry item;
    item.name = entry->d_name;
    struct stat st {};
    // When fstatat fails, the entry is still listed with both flags false.
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      item.isDirectory = S_ISDIR(st.st_mode);
      item.isLink = S_ISLNK(st.st_mode);
    }
    entries->push_back(std::move(item));
  }
  closedir(dir);
  return true;
}

bool DeleteFile(const std::string& path) {
  struct stat st {};
  // lstat: a link to a folder is unlinked as a link, while a real folder is refused.
  if (path.empty() || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return unlink(path.c_str()) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) { return !path.empty() && rmdir(path.c_str()) == 0; }

}  // namespace platform
