// Download manifests and seeded file contents for tests and benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/manifest_maker/manifest_writer.h"

namespace testsupport {

// Deterministic pseudo-random bytes.
std::string SeededContent(size_t size, uint32_t seed);

// The manifest writer the build uses, under the names the tests know.
using manifest::ManifestOptions;
using manifest::MakeManifest;
using manifest::Md5Hex;

}  // namespace testsupport
