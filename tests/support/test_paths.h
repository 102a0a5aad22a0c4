// Where the tests find the source tree and the build tree.
#pragma once

#include <string>

namespace test_paths {
// LUMENIX_SOURCE_DIR / LUMENIX_BINARY_DIR from the environment when set, else the trees
// this build was configured with.
std::string SourceDir();
std::string BinaryDir();
// The path of an executable program on PATH (/usr/bin:/bin without one), or empty.
std::string ProgramOnPath(const std::string& name);
}  // namespace test_paths
