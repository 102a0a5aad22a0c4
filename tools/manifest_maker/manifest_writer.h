// Download manifests: the XML the downloader loads, from a file's bytes and a mirror list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace manifest {

// Upper-case hex MD5.
std::string Md5Hex(const void* data, size_t size);

struct ManifestOptions {
  std::string name = "pkg/package.bin";  // the package's path on the servers
  std::string version = "1";             // empty: no version attribute
  int urlSize = -1;                      // -1: the number of URLs
  int hashSize = -1;                     // -1: the number of hash items
  bool lowerCaseHash = false;
  int64_t size = -1;                     // -1: the content's size
  int dropHashItem = -1;                 // leaves out this hash item
};

// The manifest of content served at urls: the whole-file MD5, then one per 1 MiB block.
std::string MakeManifest(const std::string& content, const std::vector<std::string>& urls,
                         const ManifestOptions& options = ManifestOptions());

}  // namespace manifest
