// Reading a file that lies in a folder other users can write to (the temporary folder):
// a symbolic link in its place is never followed and only a regular file is read.
#pragma once

#include <string>

namespace platform {

// Reads the whole file into out; false when the path is a link, not a regular file, or
// cannot be read.
bool ReadRegularFileNoFollow(const std::string& path, std::string* out);

}  // namespace platform
