// Operating-system facts in the Windows terms the installer checks.
#pragma once

#include <cstdint>
#include <string>

struct SYSTEM_INFO {
  uint16_t wProcessorArchitecture;  // 9 AMD64, 6 IA64, 0 x86
  uint32_t dwPageSize;
  uint32_t dwNumberOfProcessors;
};

inline constexpr uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr uint16_t kProcessorArchitectureIa64 = 6;
inline constexpr uint16_t kProcessorArchitectureIntel = 0;

void GetNativeSystemInfoSafe(SYSTEM_INFO* info);
bool Is64BitWindows();
// The build keeps the flag bits of the high half (0xF0000000 for a release build).
void GetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build);
bool IsWindows7OrLater();
// "win11", "win10", "win8.1", "win8", "win7", "vista", "unknown" or "xp".
std::string GetOsShortName();
// Draws index = rand() mod 100 from a generator seeded with the tick count; index < percent.
bool RandomChance(int percent);
