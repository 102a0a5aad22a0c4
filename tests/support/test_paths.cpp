#include "tests/support/test_paths.h"

#include <cstdlib>

namespace test_paths {
namespace {
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}
}  // namespace

std::string SourceDir() { return EnvOr("LUMENIX_SOURCE_DIR", LUMENIX_CONFIGURED_SOURCE_DIR); }
std::string BinaryDir() { return EnvOr("LUMENIX_BINARY_DIR", LUMENIX_CONFIGURED_BINARY_DIR); }
}  // namespace test_paths
