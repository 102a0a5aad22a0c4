// Where the tests find the source tree and the build tree.
#pragma once

#include <string>

namespace test_paths {
// LUMENIX_SOURCE_DIR / LUMENIX_BINARY_DIR from the environment when set, else the trees
// this build was configured with.
std::string SourceDir();
std::string BinaryDir();
}  // namespace test_paths
