/*
 * Gives the tests their source and build trees and finds programs: an environment variable that is
 * set and non-empty wins over the configured path, and PATH entries are tried in order.
 */
#include "tests/support/test_paths.h"

#include <unistd.h>

#include <cstdlib>

namespace test_paths {
namespace {
std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // A variable set to the empty string counts as unset.
  return value && *value ? value : fallback;
}
}  // namespace

std::string SourceDir() { return EnvOr("LUMENIX_SOURCE_DIR", LUMENIX_CONFIGURED_SOURCE_DIR); }
std::string BinaryDir() { return EnvOr("LUMENIX_BINARY_DIR", LUMENIX_CONFIGURED_BINARY_DIR); }

std::string ProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // `<=` lets an empty last entry after a trailing colon still be tried.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the current directory, so "/bin::/usr/bin" tries "./name" second.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}
}  // namespace test_paths
