// Network adapters as the machine id sees them, read from /sys/class/net.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct NetAdapter {
  std::string name;               // interface name ("enp3s0")
  std::array<uint8_t, 6> mac{};   // hardware address
};

// The adapters with a 6-byte, non-zero hardware address, loopback left out, in interface
// index order (the system's order). false when the list cannot be read.
bool GetNetAdapters(std::vector<NetAdapter>* out);
// A physical adapter has a device behind it (/sys/class/net/NAME/device).
bool IsPhysicalNetAdapter(const std::string& name);
// A PCI adapter's device belongs to the pci subsystem.
bool IsPciNetAdapter(const std::string& name);

// Reads another tree in place of /sys/class/net (tests); empty restores it.
void SetNetClassRoot(const std::string& root);

}  // namespace platform
