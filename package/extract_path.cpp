/*
 * Keeps archive items inside the destination folder. SplitItemPath turns an item's path into clean
 * components and rejects "..". MakeItemFolders creates the parent folders one level at a time and
 * refuses links and files, JoinItemPath builds the final path, and IsLinkTargetInside measures a
 * link's target against the link's depth. These three work on the component list that
 * SplitItemPath fills.
 */
#include "package/extract_path.h"

#include <cerrno>

#include "platform/file.h"

namespace sevenzip {

bool SplitItemPath(const std::string& itemPath, std::vector<std::string>* parts) {
  parts->clear();
  size_t start = 0;
  // The loop runs while start <= size so the text after the last "/" is also seen. For example,
  // "a//./b/" gives {"a","b"}.
  while (start <= itemPath.size()) {
    size_t end = itemPath.find('/', start);
    if (end == std::string::npos) end = itemPath.size();
    const std::string part = itemPath.substr(start, end - start);
    // A ".." anywhere rejects the whole path and leaves parts empty; it is never resolved against
    // earlier components.
    if (part == "..") {
      parts->clear();
      return false;
    }
    if (!part.empty() && part != ".") parts->push_back(part);
    start = end + 1;
  }
  return !parts->empty();
}

bool MakeItemFolders(const std::string& root, const std::vector<std::string>& parts, size_t count) {
  std::string path = root;
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    path += "/" + parts[i];
    platform::PathInfo info = platform::GetPathInfo(path);
    // ENOTDIR is what is reported when the path exists but is a link or a file. A failed
    // MakeDirectory replaces it with that call's own errno.
    int error = ENOTDIR;
    if (!info.exists) {
      if (!platform::MakeDirectory(path)) error = errno;
      // The path is looked up again after the create, so whatever actually stands there now, made
      // by this call or not, is what gets judged.
      info = platform::GetPathInfo(path);
    }
    if (!info.exists || info.isLink || !info.isDirectory) {
      errno = error;
      return false;
    }
  }
  return true;
}

std::string JoinItemPath(const std::string& root, const std::vector<std::string>& parts) {
  std::string path = root;
  for (const std::string& part : parts) path += "/" + part;
  return path;
}

bool IsLinkTargetInside(const std::vector<std::string>& parts, const std::string& target) {
  // Empty targets and targets starting with "/" or "\" are refused outright.
  if (target.empty() || target[0] == '/' || target[0] == '\\') return false;
  // For parts {"a","b","l"} depth starts at 2. The target "../../x" brings it to 0 and passes;
  // "../../../x" reaches -1 and fails.
  long depth = static_cast<long>(parts.size()) - 1;  // folders between the root and the link
  size_t start = 0;
  while (start <= target.size()) {
    size_t end = target.find('/', start);
    if (end == std::string::npos) end = target.size();
    const std::string part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace sevenzip
