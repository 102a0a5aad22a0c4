// The executable's resources (bitmaps, icons, dialog templates, strings, version
// texts, download manifests), compiled in as a generated table and served by type and id.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Resource types by name, as the resource lists give them (resources/static_resources.txt
// and the lists the build generates): "BITMAP", "ICON", "DIALOG", "STRING", and the custom
// types "xml" (manifests) and "txt" (version texts). Names compare without regard to case.
struct ResourceEntry {
  const char* type;
  int id;
  const unsigned char* data;
  size_t size;
};

// Finds a resource; false when there is none with that type and id.
bool FindResourceData(const std::string& type, int id, const unsigned char** data, size_t* size);

// Adds or replaces one resource at run time, ahead of the compiled-in table. Test builds
// and the demo use it to point manifests at loopback ports.
void OverrideResource(const std::string& type, int id, const std::string& bytes);
void ClearResourceOverrides();

}  // namespace platform
