/*
 * Derives a machine identifier from network adapter hardware addresses, each formatted as
 * lowercase dash-separated hex, joined with colons. ComputeId prefers adapters the platform
 * reports as physical or PCI. Failing those, it takes the non-virtual addresses among the first
 * three adapters, and otherwise the first three adapters unfiltered. The result is sorted so that
 * adapter order does not change it. GetMacAddressString caches the first non-empty result under a
 * mutex, recomputes an empty one on every call, and ResetMacAddressCache forces a recompute.
 */
#include "foundation/machine_id.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "foundation/log.h"
#include "platform/ascii_case.h"
#include "platform/net.h"

namespace {

std::mutex gMutex;
std::string gCachedId;

const std::vector<std::string>& VirtualPrefixes() {
  static const std::vector<std::string> prefixes = {"00-05-69", "00-0C-29", "00-50-56", "00-1c-14", "00-1C-42",
                                                    "00-03-FF", "00-0F-4B", "00-16-3E", "08-00-27"};
  return prefixes;
}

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

void ReportUnreadableAdapters(MachineIdFailureReport report) {
  const char* line = "failed to call GetAdaptersInfo\n";
  if (report) {
    report(line);
  } else {
    WriteLog("%s", line);
  }
}

std::string ComputeId(MachineIdFailureReport report) {
  std::vector<platform::NetAdapter> adapters;
  if (!platform::GetNetAdapters(&adapters)) {
    ReportUnreadableAdapters(report);
    return {};
  }
  std::string filtered, physical;
  int counter = 0;
  for (const platform::NetAdapter& adapter : adapters) {
    const std::string mac = MacText(adapter);
    // counter counts every adapter, virtual or not, so only the first three adapters in platform
    // order are candidates, not the first three non-virtual ones.
    if (counter < 3 && !IsVirtualMachineMac(mac)) Append(&filtered, mac);
    ++counter;
    if (IsPciAdapterByConnection(adapter.name.c_str()) || IsPhysicalAdapterByClass(adapter.name.c_str())) {
      Append(&physical, mac);
    }
  }
  if (!physical.empty()) return physical;
  if (!filtered.empty()) return filtered;
  // When no adapter qualifies, the first three are used regardless of kind; this reads the adapter
  // list a second time.
  return GetFirstMacAddresses(report);
}

}  // namespace

bool IsVirtualMachineMac(const std::string& mac) {
  for (const std::string& prefix : VirtualPrefixes()) {
    // MacText prints lowercase hex while some prefixes are uppercase, so the comparison ignores
    // ASCII case: "00-0c-29-..." matches "00-0C-29".
    if (mac.size() >= prefix.size() && platform::EqualAsciiNoCase(std::string_view(mac).substr(0, prefix.size()), prefix)) {
      return true;
    }
  }
  return false;
}

// Splits on colons, sorts the pieces as strings and rejoins them; with one piece or none the text
// is returned as given. Example: "bb:aa" becomes "aa:bb".
std::string SortMacAddressString(std::string text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    pieces.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (pieces.size() <= 1) return text;
  std::sort(pieces.begin(), pieces.end());
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? ":" : "") + pieces[i];
  return joined;
}

std::string ComputeMacAddressString(MachineIdFailureReport report) { return SortMacAddressString(ComputeId(report)); }

std::string GetMacAddressString() {
  std::lock_guard<std::mutex> guard(gMutex);
  if (!gCachedId.empty()) return gCachedId;
  gCachedId = ComputeMacAddressString();
  return gCachedId;
}

void ResetMacAddressCache() {
  std::lock_guard<std::mutex> guard(gMutex);
  gCachedId.clear();
}

// Applies the same rule as ComputeId's second choice, the non-virtual addresses among the first
// three adapters, but returns them as a sorted list and reports no failure.
std::vector<std::string> GetMacAddressList() {
  std::vector<std::string> list;
  std::vector<platform::NetAdapter> adapters;
  if (!platform::GetNetAdapters(&adapters)) return list;
  for (size_t i = 0; i < adapters.size() && i < 3; ++i) {
    const std::string mac = MacText(adapters[i]);
    if (!IsVirtualMachineMac(mac)) list.push_back(mac);
  }
  if (list.size() > 1) std::sort(list.begin(), list.end());
  return list;
}

std::string GetFirstMacAddresses(MachineIdFailureReport report) {
  std::vector<platform::NetAdapter> adapters;
  if (!platform::GetNetAdapters(&adapters)) {
    ReportUnreadableAdapters(report);
    return {};
  }
  std::string text;
  for (size_t i = 0; i < adapters.size() && i < 3; ++i) Append(&text, MacText(adapters[i]));
  return text;
}

bool IsPhysicalAdapterByClass(const char* adapterName) {
  return adapterName && platform::IsPhysicalNetAdapter(adapterName);
}

bool IsPciAdapterByConnection(const char* adapterName) {
  return adapterName && platform::IsPciNetAdapter(adapterName);
}
