/*
 * Finds the mount that holds a path and describes its volume. GetVolumeInfo resolves the path and
 * scans /proc/self/mountinfo for the longest mount point above it. It then adds sizes from
 * statvfs, the device kind from the sysfs entry of the mount's major:minor number, and a label
 * from /dev/disk/by-label. The caller's record is written only when a mount was found.
 */
#include "platform/volume.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// Decodes the mount table's octal escapes (\040 for a space) and \xHH escapes, each four
// characters long. A backslash is copied as is unless three more characters follow it.
std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Prefix match on a path-component boundary: "/mnt/a/b" is under "/mnt/a" but "/mnt/ab" is not,
// and the root holds every path.
bool Under(const std::string& path, const std::string& mount) {
  if (mount == "/") return true;
  return path.compare(0, mount.size(), mount) == 0 && (path.size() == mount.size() || path[mount.size()] == '/');
}

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

bool GetVolumeInfo(const std::string& path, VolumeInfo* info) {
  if (!info) return false;
  const std::string real = RealPath(path);
  if (real.empty()) return false;
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, device, best;
  VolumeInfo found;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, majMin, root, mountPoint, field;
    // A mountinfo line has optional fields after the mount point, ended by a lone "-". The loop
    // skips them so that the type and source after the "-" are read.
    fields >> id >> parent >> majMin >> root >> mountPoint;
    while (fields >> field && field != "-") {
    }
    std::string fsType, source;
    fields >> fsType >> source;
    mountPoint = Unescape(mountPoint);
    // The last matching mount of the longest mount point is the one in force.
    if (!Under(real, mountPoint) || mountPoint.size() < best.size()) continue;
    best = mountPoint;
    found = VolumeInfo();
    found.mountPoint = mountPoint;
    found.fsType = fsType;
    found.source = Unescape(source);
    device = majMin;
  }
  if (best.empty()) return false;

  struct statvfs vfs {};
  if (statvfs(real.c_str(), &vfs) == 0) {
    found.serial = static_cast<uint32_t>(vfs.f_fsid);
    found.totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    // Root may use the reserved blocks, so it gets f_bfree and others get f_bavail. The sizes stay
    // 0 when statvfs fails.
    found.freeBytes = static_cast<uint64_t>(geteuid() == 0 ? vfs.f_bfree : vfs.f_bavail) * vfs.f_frsize;
  }

  // The sysfs link for the mount's major:minor resolves to the device directory. A mount with no
  // such entry, such as a tmpfs, is left with blockDevice false.
  const std::string sys = RealPath("/sys/dev/block/" + device);
  if (!sys.empty()) {
    found.blockDevice = true;
    std::string removable = ReadLine(sys + "/removable");
    if (removable.empty()) removable = ReadLine(sys + "/../removable");  // a partition
    found.removable = removable == "1";
    found.usbOrFirewire = sys.find("/usb") != std::string::npos || sys.find("/firewire") != std::string::npos ||
                          sys.find("/fw") != std::string::npos;
  }

  const std::string sourceReal = RealPath(found.source);
  if (!sourceReal.empty()) {
    if (DIR* dir = opendir("/dev/disk/by-label")) {
      while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (RealPath(std::string("/dev/disk/by-label/") + entry->d_name) == sourceReal) {
          found.label = Unescape(entry->d_name);
          break;
        }
      }
      closedir(dir);
    }
  }
  *info = found;
  return true;
}

}  // namespace platform
