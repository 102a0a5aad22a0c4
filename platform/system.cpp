/*
 * Answers system queries: tick count, language id and name, OS information, kernel machine and
 * page size. Each can be replaced for tests. g_mutex guards the tick source, the OS override and
 * the machine override, while the language override is an atomic in which 0 means none. Locale
 * names are matched against kLocales in table order, so the first matching prefix decides.
 */
#include "platform/system.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
std::function<uint32_t()> g_tickSource;
std::atomic<uint16_t> g_langOverride{0};
bool g_osOverridden = false;
OsVersionInfo g_os;
std::string g_machineOverride;

uint32_t MonotonicTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Milliseconds from an unspecified start, truncated to 32 bits, so the count wraps every 2^32
  // ms, about 49.7 days.
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

struct LocaleEntry {
  const char* prefix;  // language, or language_TERRITORY
  uint16_t langId;
  const char* name;
};

// Longest prefixes first within a language so "zh_TW" wins over "zh".
const LocaleEntry kLocales[] = {
    {"zh_CN", 0x0804, "Chinese (Simplified)"},
    {"zh_SG", 0x1004, "Chinese (Simplified)"},
    {"zh_TW", 0x0404, "Chinese (Traditional)"},
    {"zh_HK", 0x0C04, "Chinese (Traditional)"},
    {"zh_MO", 0x1404, "Chinese (Traditional)"},
    {"zh", 0x0804, "Chinese (Simplified)"},
    {"ja", 0x0411, "Japanese"},
    {"de_CH", 0x0807, "German"},
    {"de_AT", 0x0C07, "German"},
    {"de", 0x0407, "German"},
    {"fr_BE", 0x080C, "French"},
    {"fr_CA", 0x0C0C, "French"},
    {"fr_CH", 0x100C, "French"},
    {"fr", 0x040C, "French"},
    {"es_MX", 0x080A, "Spanish"},
    {"es", 0x0C0A, "Spanish"},
    {"ca", 0x0403, "Catalan"},
    {"cs", 0x0405, "Czech"},
    {"hu", 0x040E, "Hungarian"},
    {"it", 0x0410, "Italian"},
    {"nl_BE", 0x0813, "Dutch"},
    {"nl", 0x0413, "Dutch"},
    {"nb", 0x0414, "Norwegian"},
    {"nn", 0x0814, "Norwegian"},
    {"no", 0x0414, "Norwegian"},
    {"pl", 0x0415, "Polish"},
    {"pt_BR", 0x0416, "Portuguese (Brazil)"},
    {"pt", 0x0816, "Portuguese"},
    {"ru", 0x0419, "Russian"},
    {"sv", 0x041D, "Swedish"},
    {"ko", 0x0412, "Korean"},
    {"en_GB", 0x0809, "English"},
    {"en", 0x0409, "English"},
};

// The comparison is byte for byte and case-sensitive. "zh_TW.UTF-8" matches "zh_TW" because it
// stops at the '.', while "zh_tw" fails that entry and falls through to "zh".
bool MatchesPrefix(const std::string& locale, const char* prefix) {
  size_t n = 0;
  for (; prefix[n]; ++n) {
    if (n >= locale.size() || locale[n] != prefix[n]) return false;
  }
  // The prefix must end at a component boundary: "de" matches "de_DE" but not "dev".
  return n == locale.size() || locale[n] == '_' || locale[n] == '.' || locale[n] == '@';
}

}  // namespace

uint32_t GetTickCount() {
  std::function<uint32_t()> source;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    source = g_tickSource;
  }
  return source ? source() : MonotonicTicks();
}

void SetTickCountSource(std::function<uint32_t()> source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_tickSource = std::move(source);
}

uint16_t LangIdFromLocale(const std::string& locale) {
  // The first match wins: "zh_HK.UTF-8" stops at zh_HK (0x0C04) before the bare "zh" entry. A
  // locale that matches nothing, such as "C" or an empty one, gives 0x0409.
  for (const auto& entry : kLocales) {
    if (MatchesPrefix(locale, entry.prefix)) return entry.langId;
  }
  return 0x0409;
}

std::string LanguageNameFromLangId(uint16_t langId) {
  // An exact id is looked up first. Otherwise ids are compared on their low ten bits, so 0x1009
  // finds the first entry whose low bits are 0x009, which is en_GB's 0x0809, "English".
  for (const auto& entry : kLocales) {
    if (entry.langId == langId) return entry.name;
  }
  for (const auto& entry : kLocales) {
    if ((entry.langId & 0x3FF) == (langId & 0x3FF)) return entry.name;
  }
  return "English";
}

uint16_t GetSystemDefaultLangID() {
  // A nonzero override pins the result. Otherwise the variables are read in POSIX precedence, and
  // an empty one is skipped as if it were unset.
  if (uint16_t pinned = g_langOverride.load()) return pinned;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LangIdFromLocale(value);
  }
  return 0x0409;
}

void SetSystemDefaultLangIDOverride(uint16_t langId) { g_langOverride.store(langId); }

OsVersionInfo GetOsVersionInfo() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Once SetOsVersionInfo has run, the stored copy is returned until ResetOsVersionInfo.
    // Otherwise only is64Bit is filled, from the kernel machine name, and the other fields keep
    // their defaults.
    if (g_osOverridden) return g_os;
  }
  OsVersionInfo info;
  info.is64Bit = IsMachine64Bit(GetKernelMachine());
  return info;
}

void SetOsVersionInfo(const OsVersionInfo& info) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_os = info;
  g_osOverridden = true;
}

void ResetOsVersionInfo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_osOverridden = false;
}

bool Is64BitSystem() { return GetOsVersionInfo().is64Bit; }

std::string GetKernelMachine() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty override means none, so setting "" restores the uname answer. A uname failure gives
    // an empty name.
    if (!g_machineOverride.empty()) return g_machineOverride;
  }
  utsname names{};
  if (::uname(&names) != 0) return std::string();
  return names.machine;
}

void SetKernelMachineOverride(const std::string& machine) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_machineOverride = machine;
}

bool IsMachine64Bit(const std::string& machine) {
  // Every 64-bit machine name the kernel uses says "64" ("x86_64", "aarch64", "ppc64le",
  // "riscv64", "loongarch64", ...), except these two.
  return machine.find("64") != std::string::npos || machine == "s390x" || machine == "alpha";
}

uint32_t GetPageSize() {
  const long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<uint32_t>(size) : 4096u;
}

}  // namespace platform
