// Partial deletion of a folder tree that never follows a symbolic link out of it.
#pragma once

#include <string>

namespace platform {

// Walks the tree below path (links are never entered). With files, every non-folder
// entry (a link included, as a link) is removed; with folders, every folder is removed
// after its contents were handled (an emptied folder goes, one still holding files
// fails). The folder itself is removed when folders is set. false when path is not a
// folder or cannot be opened, or when any removal failed (the walk goes on regardless).
bool DeleteTreeParts(const std::string& path, bool files, bool folders);

}  // namespace platform
