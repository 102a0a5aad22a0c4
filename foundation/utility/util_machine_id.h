// The utility library's machine-id functions: thin calls into the foundation's
// procedure and adapter tests, with the library's own cached id and its trace.
#pragma once

#include <string>

namespace libutil {

// The machine id (MAC texts joined by ":" and sorted), cached in the library's own text
// once non-empty; an adapter list that cannot be read is traced.
std::string UtilGetMacAddressString();
// The first three adapters' MAC texts joined by ":" in the system's order.
std::string UtilGetFirstMacAddresses();
// Copies that text into out (at least 3 x 18 bytes); true when it is not empty.
bool UtilGetFirstMacAddressesToBuffer(char* out);
bool UtilIsPhysicalAdapterByClass(const char* adapterName);
bool UtilIsPciAdapterByConnection(const char* adapterName);
std::string UtilSortMacAddressString(std::string text);
// Forgets the cached id (tests).
void UtilResetMacAddressCache();

}  // namespace libutil
