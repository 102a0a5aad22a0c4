// System facts: tick count, system language, Windows version identity.
// Every fact can be replaced in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start, as an unsigned 32-bit count that wraps.
uint32_t GetTickCount();
// Replaces the tick source (tests); an empty function restores the monotonic clock.
void SetTickCountSource(std::function<uint32_t()> source);

// The system default language as a Windows LANGID, from LC_ALL / LC_MESSAGES / LANG.
uint16_t GetSystemDefaultLangID();
// Pins the answer of GetSystemDefaultLangID (tests); 0 goes back to the environment.
void SetSystemDefaultLangIDOverride(uint16_t langId);
// Maps a POSIX locale name ("de_DE.UTF-8", "pt_BR", "zh_TW") to a LANGID; 0x0409 when unknown.
uint16_t LangIdFromLocale(const std::string& locale);
// The English name of a LANGID's language ("German", "Chinese (Simplified)"), "English" when unknown.
std::string LanguageNameFromLangId(uint16_t langId);

// The Windows identity the OS checks of the installer see.
struct OsVersionInfo {
  uint32_t major = 10;
  uint32_t minor = 0;
  uint32_t build = 19045;
  uint32_t platformId = 2;       // VER_PLATFORM_WIN32_NT
  uint8_t productType = 1;       // VER_NT_WORKSTATION
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  uint16_t suiteMask = 0x0100;   // VER_SUITE_SINGLEUSERTS
  std::wstring servicePack;      // e.g. L"Service Pack 1"
  bool is64Bit = true;           // the native system is 64-bit
  bool isServerR2 = false;       // GetSystemMetrics(SM_SERVERR2)
};

// The current identity: a supported Windows 10, 64-bit when the kernel's machine is,
// unless a test set another.
OsVersionInfo GetOsVersionInfo();
void SetOsVersionInfo(const OsVersionInfo& info);
void ResetOsVersionInfo();

// Whether the native system is 64-bit (from the version identity).
bool Is64BitSystem();

// The kernel's machine name (uname): "x86_64", "aarch64", "i686", ... A 32-bit build on a
// 64-bit kernel sees the kernel's name, so this tells the machine, not the build.
std::string GetKernelMachine();
// Pins GetKernelMachine's answer (tests); empty goes back to the kernel.
void SetKernelMachineOverride(const std::string& machine);
// Whether a kernel machine name is that of a 64-bit machine.
bool IsMachine64Bit(const std::string& machine);

// The memory page size in bytes (sysconf).
uint32_t GetPageSize();

}  // namespace platform
