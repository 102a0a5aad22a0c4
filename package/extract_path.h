// Safe placement of archive items: every item lands inside the destination folder, never
// through a symbolic link and never by a "..".
#pragma once

#include <string>
#include <vector>

namespace sevenzip {

// Splits an item path ("/" separated) into components: leading "/" and empty or "."
// components are dropped. false when a component is ".." or nothing is left.
bool SplitItemPath(const std::string& itemPath, std::vector<std::string>* parts);

// Creates the folders root/parts[0]/.../parts[count-1], each checked not to be a symbolic
// link or a file. false when one cannot be made (errno: why) or is not a real folder (errno:
// ENOTDIR).
bool MakeItemFolders(const std::string& root, const std::vector<std::string>& parts, size_t count);

// root + "/" + the parts joined with "/".
std::string JoinItemPath(const std::string& root, const std::vector<std::string>& parts);

// true when a link at parts with this target stays inside the root: the target is relative
// and its ".." steps never climb above the root.
bool IsLinkTargetInside(const std::vector<std::string>& parts, const std::string& target);

}  // namespace sevenzip
