// Lookup over the generated resource table, with run-time overrides in front of it.
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ascii_case.h"
#include "platform/resources.h"
#include "resources/resource_table.h"

namespace platform {
namespace {

std::mutex g_mutex;
// Overrides are never erased while the process may hold their pointers: a cleared
// override is only hidden, so a pointer handed out earlier stays valid.
std::map<std::pair<std::string, int>, std::string>& Overrides() {
  static auto* overrides = new std::map<std::pair<std::string, int>, std::string>();
  return *overrides;
}
std::map<std::pair<std::string, int>, bool>& Hidden() {
  static auto* hidden = new std::map<std::pair<std::string, int>, bool>();
  return *hidden;
}

// Types are names: ASCII case, whatever the locale.
std::string Lower(const std::string& s) { return AsciiLowered(s); }

}  // namespace

bool FindResourceData(const std::string& type, int id, const unsigned char** data, size_t* size) {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto key = std::make_pair(Lower(type), id);
    auto it = Overrides().find(key);
    if (it != Overrides().end() && !Hidden()[key]) {
      *data = reinterpret_cast<const unsigned char*>(it->second.data());
      *size = it->second.size();
      return true;
    }
  }
  for (size_t i = 0; i < lumenix_resources::kResourceCount; ++i) {
    const ResourceEntry& entry = lumenix_resources::kResourceTable[i];
    if (entry.id == id && EqualAsciiNoCase(entry.type, type)) {
      *data = entry.data;
      *size = entry.size;
      return true;
    }
  }
  return false;
}

void OverrideResource(const std::string& type, int id, const std::string& bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto key = std::make_pair(Lower(type), id);
  Overrides()[key] = bytes;
  Hidden()[key] = false;
}

void ClearResourceOverrides() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& entry : Hidden()) entry.second = true;
}

}  // namespace platform
