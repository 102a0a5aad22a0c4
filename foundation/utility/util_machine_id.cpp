#include "foundation/utility/util_machine_id.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/machine_id.h"
#include "foundation/utility/trace.h"
#include "platform/net.h"

namespace libutil {
namespace {

std::mutex g_mutex;
std::string g_cachedId;

std::string MacText(const platform::NetAdapter& adapter) {
  char text[18];
  std::snprintf(text, sizeof(text), "%02x-%02x-%02x-%02x-%02x-%02x", adapter.mac[0], adapter.mac[1], adapter.mac[2],
                adapter.mac[3], adapter.mac[4], adapter.mac[5]);
  return text;
}

void Append(std::string* list, const std::string& mac) {
  if (!list->empty()) *list += ":";
  *list += mac;
}

std::string ComputeId() {
  std::vector<platform::NetAdapter> adapters;
  if (!platform::GetNetAdapters(&adapters)) {
    TracePrint("failed to call GetAdaptersInfo\n");
    return {};
  }
  std::string filtered, physical;
  int counter = 0;
  for (const platform::NetAdapter& adapter : adapters) {
    const std::string mac = MacText(adapter);
    if (counter < 3 && !IsVirtualMachineMac(mac)) Append(&filtered, mac);
    ++counter;
    if (UtilIsPciAdapterByConnection(adapter.name.c_str()) || UtilIsPhysicalAdapterByClass(adapter.name.c_str())) {
      Append(&physical, mac);
    }
  }
  if (!physical.empty()) return physical;
  if (!filtered.empty()) return filtered;
  return UtilGetFirstMacAddresses();
}

}  // namespace

std::string UtilGetMacAddressString() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_cachedId.empty()) return g_cachedId;
  g_cachedId = UtilSortMacAddressString(ComputeId());
  return g_cachedId;
}

std::string UtilGetFirstMacAddresses() {
  std::vector<platform::NetAdapter> adapters;
  if (!platform::GetNetAdapters(&adapters)) {
    TracePrint("failed to call GetAdaptersInfo\n");
    return {};
  }
  std::string text;
  for (size_t i = 0; i < adapters.size() && i < 3; ++i) Append(&text, MacText(adapters[i]));
  return text;
}

bool UtilGetFirstMacAddressesToBuffer(char* out) {
  if (!out) return false;
  const std::string text = UtilGetFirstMacAddresses();
  std::memcpy(out, text.c_str(), text.size() + 1);
  return !text.empty();
}

bool UtilIsPhysicalAdapterByClass(const char* adapterName) { return IsPhysicalAdapterByClass(adapterName); }
bool UtilIsPciAdapterByConnection(const char* adapterName) { return IsPciAdapterByConnection(adapterName); }
std::string UtilSortMacAddressString(std::string text) { return SortMacAddressString(std::move(text)); }

void UtilResetMacAddressCache() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_cachedId.clear();
}

}  // namespace libutil
