// The machine id: the network adapters' MAC addresses as text.
#pragma once

#include <string>
#include <vector>

// "aa-bb-cc-dd-ee-ff" texts joined by ":" and sorted; physical adapters first choice,
// then the first three adapters that are not virtual machines', then the first three
// as they are. Computed once per process (an empty id is tried again next time).
std::string GetMacAddressString();
// Where an adapter list that cannot be read is reported; null means the log.
using MachineIdFailureReport = void (*)(const char* line);
// The procedure behind GetMacAddressString, worked out afresh (no cache) and sorted, for
// callers that keep their own id and report failures their own way.
std::string ComputeMacAddressString(MachineIdFailureReport report = nullptr);
// The first three adapters' MAC texts without the virtual-machine ones, sorted.
std::vector<std::string> GetMacAddressList();
// The first three adapters' MAC texts, unfiltered, joined by ":" in the system's order.
std::string GetFirstMacAddresses(MachineIdFailureReport report = nullptr);
bool IsPhysicalAdapterByClass(const char* adapterName);
bool IsPciAdapterByConnection(const char* adapterName);
// Splits at ":" (empty pieces kept) and sorts the pieces when there are several.
std::string SortMacAddressString(std::string text);
// Whether a MAC text starts with one of the virtual-machine vendor prefixes (any case).
bool IsVirtualMachineMac(const std::string& mac);

// Forgets the cached id (tests).
void ResetMacAddressCache();
