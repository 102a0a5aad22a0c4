/*
 * Wraps the foundation's machine-id and adapter functions for the utility library, passing
 * TraceFailure so that failures reach the library's trace. It keeps one cached machine id under
 * g_mutex. An empty id is never cached, so calls keep recomputing until one is found, and
 * UtilResetMacAddressCache forces the next call to compute again.
 */
#include "foundation/utility/util_machine_id.h"

#include <cstring>
#include <mutex>

#include "foundation/machine_id.h"
#include "foundation/utility/trace.h"

namespace libutil {
namespace {

std::mutex g_mutex;
std::string g_cachedId;

// The library reports an unreadable adapter list in its own trace, not the foundation's log.
void TraceFailure(const char* line) { TracePrint("%s", line); }

}  // namespace

std::string UtilGetMacAddressString() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_cachedId.empty()) return g_cachedId;
  g_cachedId = ComputeMacAddressString(&TraceFailure);
  return g_cachedId;
}

std::string UtilGetFirstMacAddresses() { return GetFirstMacAddresses(&TraceFailure); }

// Copies the text with its NUL, so an empty text still writes a lone NUL and returns false.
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
