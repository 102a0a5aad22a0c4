/*
 * Lists network adapters by reading each interface's small text files under a sysfs-style folder,
 * /sys/class/net unless SetNetClassRoot installed another tree, and classifies an adapter as
 * physical or PCI from its device link. The root is shared state behind a mutex, and each call
 * copies it under that lock before building paths.
 */
#include "platform/net.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace platform {
namespace {

constexpr int kLoopbackType = 772;  // ARPHRD_LOOPBACK

std::mutex gRootMutex;
std::string gRoot;

std::string Root() {
  std::lock_guard<std::mutex> guard(gRootMutex);
  return gRoot.empty() ? std::string("/sys/class/net") : gRoot;
}

// A missing or unreadable file yields an empty string, which callers see as absent: atoi turns it
// into 0 and ParseMac rejects it.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>* mac) {
  // "aa:bb:cc:dd:ee:ff" exactly
  if (text.size() != 17) return false;
  for (int i = 0; i < 6; ++i) {
    if (i > 0 && text[i * 3 - 1] != ':') return false;
    char* end = nullptr;
    const std::string byte = text.substr(i * 3, 2);
    const unsigned long value = std::strtoul(byte.c_str(), &end, 16);
    // The isxdigit test rejects what strtoul would otherwise accept, such as a leading sign or
    // blank ("+f"), and *end rejects a bad second digit; for "aa:bb:cc:dd:ee:ff", i=1 checks the
    // ':' at 2 and parses "bb" from 3.
    if (*end || byte.size() != 2 || !std::isxdigit(static_cast<unsigned char>(byte[0]))) return false;
    (*mac)[i] = static_cast<uint8_t>(value);
  }
  return true;
}

}  // namespace

void SetNetClassRoot(const std::string& root) {
  std::lock_guard<std::mutex> guard(gRootMutex);
  gRoot = root;
}

bool GetNetAdapters(std::vector<NetAdapter>* out) {
  if (!out) return false;
  out->clear();
  const std::string root = Root();
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return false;
  std::vector<std::pair<long, NetAdapter>> found;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string base = root + "/" + name;
    if (std::atoi(ReadLine(base + "/type").c_str()) == kLoopbackType) continue;
    NetAdapter adapter;
    adapter.name = name;
    if (!ParseMac(ReadLine(base + "/address"), &adapter.mac)) continue;
    if (std::all_of(adapter.mac.begin(), adapter.mac.end(), [](uint8_t b) { return b == 0; })) continue;
    const std::string index = ReadLine(base + "/ifindex");
    // A missing ifindex sorts after every indexed adapter.
    found.emplace_back(index.empty() ? LONG_MAX : std::atol(index.c_str()), adapter);
  }
  ::closedir(dir);
  // Equal indexes fall back to name order, so the result never depends on readdir order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first < b.first : a.second.name < b.second.name;
  });
  for (auto& entry : found) out->push_back(std::move(entry.second));
  return true;
}

bool IsPhysicalNetAdapter(const std::string& name) {
  // Rejecting '/' keeps the name a single path component below the root.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  struct stat info;
  return ::stat((Root() + "/" + name + "/device").c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsPciNetAdapter(const std::string& name) {
  if (!IsPhysicalNetAdapter(name)) return false;
  char target[PATH_MAX];
  // The link's last component names the bus, e.g. a target ending in "/bus/pci" gives "pci".
  const ssize_t n = ::readlink((Root() + "/" + name + "/device/subsystem").c_str(), target, sizeof(target) - 1);
  if (n <= 0) return false;
  const std::string link(target, static_cast<size_t>(n));
  const size_t slash = link.rfind('/');
  return (slash == std::string::npos ? link : link.substr(slash + 1)) == "pci";
}

}  // namespace platform
