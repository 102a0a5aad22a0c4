/*
 * Reports facts about the running system and offers machine-control calls that here do nothing and
 * return failure. Version facts are read once from platform::GetOsVersionInfo under a mutex,
 * mapped by Describe to a numeric code and a description, and cached in g_facts until
 * ResetSystemInfoCache clears them. IsNtPlatform, IsVistaFamily, GetOsDescription and
 * SuspendComputer all read that cache. The proxy lookup reads a registry value through CMyRegKey.
 */
#include "foundation/utility/system_info.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/utility/reg_key.h"
#include "foundation/utility/trace.h"
#include "platform/file.h"
#include "platform/system.h"

namespace libutil {
namespace {

struct VersionFacts {
  bool known = false;
  bool nt = false;
  bool vista = false;
  int osCode = 0;
  std::string description;
};

std::mutex g_factsMutex;
VersionFacts g_facts;

// Maps platform id and major and minor version to a code and a name; combinations that match
// nothing leave code 0 and an empty text. spLetter is the second character of the service pack
// text and chooses the OSR2 and SE variants.
void Describe(const platform::OsVersionInfo& v, int* code, std::string* text) {
  const bool workstation = v.productType == 1;
  const std::string sp(v.servicePack.begin(), v.servicePack.end());
  const char spLetter = sp.size() > 1 ? sp[1] : '\0';
  *code = 0;
  text->clear();
  if (v.platformId == 0) {
    *code = 1;
    *text = "Win32s";
    return;
  }
  if (v.platformId == 1) {
    if (v.major == 4 && v.minor == 0) {
      *code = 2;
      *text = "Windows 95";
      if (spLetter == 'B' || spLetter == 'C') {
        *code = 3;
        *text += " OSR2";
      }
    } else if (v.major == 4 && v.minor == 10) {
      *code = 4;
      *text = "Windows 98";
      if (spLetter == 'A') {
        *code = 5;
        *text += " SE";
      }
    } else if (v.major == 4 && v.minor == 90) {
      *code = 6;
      *text = "Windows ME";
    }
    return;
  }
  if (v.platformId != 2) return;
  bool withBuild = false;
  std::string name;
  if (v.major <= 4) {
    *code = 7, name = "Windows NT";
  } else if (v.major == 5 && v.minor == 0) {
    *code = 8, name = "Windows 2000";
  } else if (v.major == 5 && v.minor == 1) {
    if (v.is64Bit) {
      *code = 10, name = "Windows XP 64-Bit Edition";
    } else {
      *code = 9, name = "Windows XP";
    }
  } else if (v.major == 5 && v.minor == 2) {
    if (workstation) {
      *code = 10, name = "Windows XP 64-Bit";
    } else if (v.isServerR2) {
      *code = 12, name = "Windows Server 2003 R2";
    } else {
      *code = 11, name = "Windows Server 2003";
    }
  } else if (v.major == 6 && v.minor == 0) {
    *code = workstation ? 13 : 14, name = workstation ? "Windows Vista" : "Windows Server 2008";
  } else if (v.major == 6 && v.minor == 1) {
    *code = workstation ? 16 : 15, name = workstation ? "Windows 7" : "Windows Server 2008 R2";
  } else if (v.major == 6 && v.minor == 2) {
    *code = workstation ? 18 : 17, name = workstation ? "Windows 8" : "Windows Server 2012";
    withBuild = true;
  } else if (v.major == 6 && v.minor >= 3) {
    *code = 20, name = "Windows 8.1";
    withBuild = true;
  } else if (v.major >= 10) {
    // Only the low 16 bits of the build are compared: build 22631 gives code 23 and, on a 64-bit
    // system, "64bit System Windows 11 Build 22631".
    if ((v.build & 0xFFFF) >= 22000) {
      *code = 23, name = "Windows 11";
    } else {
      *code = 22, name = "Windows 10";
    }
    withBuild = true;
  }
  if (*code == 0) return;
  *text = (v.is64Bit ? "64bit System " : "32bit System ") + name;
  if (withBuild) {
    char build[32];
    std::snprintf(build, sizeof(build), " Build %lu", static_cast<unsigned long>(v.build));
    *text += build;
  }
}

const VersionFacts& Facts() {
  std::lock_guard<std::mutex> lock(g_factsMutex);
  // The first call after start or after ResetSystemInfoCache fills the facts; later calls return
  // the cached ones.
  if (!g_facts.known) {
    const platform::OsVersionInfo v = platform::GetOsVersionInfo();
    g_facts.nt = v.platformId == 2;
    g_facts.vista = v.major == 6;
    Describe(v, &g_facts.osCode, &g_facts.description);
    // Cutting the description to 259 characters bounds what GetOsDescription copies to 260 bytes
    // with its NUL.
    if (g_facts.description.size() > 259) g_facts.description.resize(259);
    g_facts.known = true;
  }
  return g_facts;
}

}  // namespace

bool IsNtPlatform() { return Facts().nt; }
bool IsVistaFamily() { return Facts().vista; }

int GetOsDescription(char* out) {
  const VersionFacts& f = Facts();
  // out must hold the description and its NUL, at most 260 bytes.
  if (out) std::memcpy(out, f.description.c_str(), f.description.size() + 1);
  return f.osCode;
}

void ResetSystemInfoCache() {
  std::lock_guard<std::mutex> lock(g_factsMutex);
  g_facts = VersionFacts();
}

// A 32-bit program on a 64-bit kernel is what a 32-bit guest of a 64-bit Windows is.
bool IsWow64() { return sizeof(void*) == 4 && platform::Is64BitSystem(); }

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// No window manager is reachable from the library: placement is not available.
bool SetWindowTopmost(void*) { return false; }
bool SwitchToWindow(void*) { return false; }

// There are no privilege tokens to adjust.
bool SetProcessPrivilege(void*, const char*, bool) { return false; }
bool EnableShutdownPrivilegeA() { return false; }

// Shutting down or restarting the machine is only traced, never done.
bool ExitWindowsForced(bool shutdown) {
  TracePrint("%s not available\n", shutdown ? "shutdown" : "restart");
  return false;
}

int SuspendComputer(bool hibernate, bool force, bool disableWake) {
  const int code = GetOsDescription(nullptr);
  // The cached code itself is returned when it is 9 or lower, 0 included; higher codes return 0.
  if (code <= 9) return code;
  return 0;  // suspending is not available
}

int HibernateComputer() { return SuspendComputer(true, true, false); }

// The screen saver's state cannot be read, so nothing is ever remembered to restore.
int SetScreenSaverActive(bool disable) { return disable ? 0 : -1; }
bool CloseScreenSaver() { return false; }

bool GetClipboardTextA(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return false;
}

bool GetIeHttpProxy(std::string* proxy) {
  CMyRegKey key;
  if (key.OpenEx(platform::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                 platform::KEY_READ) != platform::ERROR_SUCCESS) {
    return false;
  }
  char server[256] = {};
  // One byte is held back in the zero-filled buffer and the length is bounded by strnlen, so a
  // stored value without its NUL still yields a terminated text.
  platform::DWORD size = sizeof(server) - 1;
  std::string text;
  if (key.QueryValue("ProxyServer", server, &size) == platform::ERROR_SUCCESS) text.assign(server, strnlen(server, size));
  // "http=host:port;https=..." names a proxy per protocol; a bare "host:port" serves them all.
  const size_t http = text.find("http=");
  // Examples: "http=p:8080;https=q:1" gives "p:8080", "host:3128" is kept whole and "https=q:1"
  // gives an empty text. True is returned whenever the key opens, even when the value is missing.
  if (http != std::string::npos) {
    text = text.substr(http + 5);
    text = text.substr(0, text.find(';'));
  } else if (text.find('=') != std::string::npos) {
    text.clear();
  }
  if (proxy) *proxy = text;
  return true;
}

uint64_t GetSystemDriveFreeBytes() {
  uint64_t bytes = 0;
  // A failed query returns 0, the same as a full drive.
  return platform::GetFreeSpaceBytes("/", &bytes) ? bytes : 0;
}

bool QueryVideoControllers(std::vector<std::string>* list) { return false; }

bool GetVideoControllerList(std::vector<std::string>* list) {
  if (!list) return false;
  // The list is cleared first, and since QueryVideoControllers returns false, the call ends with
  // an empty list and false.
  list->clear();
  return QueryVideoControllers(list);
}

int GetMaxCudaComputeCapability() { return 0; }

}  // namespace libutil
