// Folder chains below a trusted folder, walked one name at a time so that no link below it is
// followed. For the platform layer's own use: system code calls the "Below" calls of file.h.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The names of path below root, in order; false (errno EINVAL) when path does not lie below
// root or a name is "." or "..".
bool SplitBelow(const std::string& root, const std::string& path, std::vector<std::string>* names);

// Opens root as it is (it may be a user's link), then each of names below it without following
// a link (openat with O_DIRECTORY | O_NOFOLLOW). With create, a missing folder is made and a link
// met on the way is removed, never followed, and a folder made in its place; without, either
// fails the call. Anything else that is no folder fails it (ENOTDIR). The descriptor of the last
// folder, or -1 with errno.
int OpenFolderChain(const std::string& root, const std::vector<std::string>& names, bool create);

}  // namespace platform
