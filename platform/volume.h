// The file system (volume) that holds a path: its mount, type, label and the kind of
// block device under it, from the mount table and sysfs.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct VolumeInfo {
  std::string mountPoint;
  std::string fsType;      // as the mount table names it: "ext4", "vfat", "ntfs3", "tmpfs"
  std::string source;      // the mounted device or source text
  std::string label;       // from /dev/disk/by-label; empty when it has none
  uint32_t serial = 0;     // the file system id's low 32 bits
  bool blockDevice = false;  // backed by a block device sysfs knows
  bool removable = false;
  bool usbOrFirewire = false;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;  // available to the caller (all free blocks for root)
};

// false when the path does not exist or its mount cannot be found.
bool GetVolumeInfo(const std::string& path, VolumeInfo* info);

}  // namespace platform
