/*
 * Derives Windows-style system facts from the platform layer: a SYSTEM_INFO with architecture,
 * page size and core count, version numbers laid out like the Windows build word, a short OS name,
 * and a logged percentage draw. Is64BitWindows and GetOsShortName build on the fill and version
 * functions.
 */
#include "foundation/system_queries.h"

#include <cstdlib>
#include <thread>

#include "foundation/log.h"
#include "platform/system.h"

void GetNativeSystemInfoSafe(SYSTEM_INFO* info) {
  if (!info) return;
  // Only these three fields are set. A 64-bit system is reported as AMD64, anything else as x86.
  info->wProcessorArchitecture = platform::Is64BitSystem() ? kProcessorArchitectureAmd64 : kProcessorArchitectureIntel;
  info->dwPageSize = platform::GetPageSize();
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown, so at least one processor is
  // reported.
  info->dwNumberOfProcessors = cores ? cores : 1;
}

bool Is64BitWindows() {
  SYSTEM_INFO info{};
  GetNativeSystemInfoSafe(&info);
  return info.wProcessorArchitecture == kProcessorArchitectureAmd64 ||
         info.wProcessorArchitecture == kProcessorArchitectureIa64;
}

void GetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build) {
  const platform::OsVersionInfo version = platform::GetOsVersionInfo();
  if (major) *major = version.major;
  if (minor) *minor = version.minor;
  if (build) *build = version.build | 0xF0000000u;
}

bool IsWindows7OrLater() {
  const platform::OsVersionInfo version = platform::GetOsVersionInfo();
  WriteLog("Window Version : %d,%d", static_cast<int>(version.major), static_cast<int>(version.minor));
  return version.major > 6 || (version.major == 6 && version.minor >= 1);
}

std::string GetOsShortName() {
  uint32_t major = 0, minor = 0, build = 0;
  GetNtVersionNumbers(&major, &minor, &build);
  // The low 16 bits carry the build. A build of 22000 or more is named win11 before the major
  // version is checked.
  if ((build & 0xFFFF) >= 22000) return "win11";
  if (major >= 10) return "win10";
  if (major == 6) {
    switch (minor) {
      case 3: return "win8.1";
      case 2: return "win8";
      case 1: return "win7";
      case 0: return "vista";
      default: return "unknown";
    }
  }
  return "xp";
}

bool RandomChance(int percent) {
  std::srand(platform::GetTickCount());
  // With percent 30, the indexes 0 to 29 return true, so the chance is 30 in 100.
  const int index = std::rand() % 100;
  WriteLog("Random : max(%d), index(%d).\n", percent, index);
  return index < percent;
}
