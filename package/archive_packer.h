// Making a 7z archive from files and folders through the 7-Zip library ("a").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "package/alone_console.h"
#include "package/sevenzip_interfaces.h"

namespace sevenzip {

struct PackOptions {
  std::string archivePath;
  // "folder/*" packs the folder's contents; any other path packs that file or folder by its name.
  std::vector<std::string> sources;
  std::string password;
  // Handler properties ("x" = "9", "mt" = "4", "tm" = "off", ...).
  std::vector<std::pair<std::string, std::string>> properties;
};

struct PackOutcome {
  HRESULT result = kS_OK;
  std::string message;
  unsigned errors = 0;  // sources or files that could not be read
};

// Items are added in byte order of their paths, so the same input makes the same archive.
// Symbolic links are stored as links. The archive is written beside its final name and
// renamed over it when complete.
PackOutcome PackArchive(const PackOptions& options, alone::PercentPrinter* printer);

}  // namespace sevenzip
