/*
 * Tests the system queries: mapping locale strings to numeric language ids, and the test overrides
 * for the default language, tick count, OS version and kernel machine name. With the overrides
 * cleared, the values must come from uname and sysconf. Each override is reset to its zero, null
 * or empty value after use so that later tests see the real system again.
 */
#include "platform/system.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

TEST(SystemTest, LocalesMapToLanguageIds) {
  const struct {
    const char* locale;
    uint16_t id;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"ja_JP.UTF-8", 0x0411}, {"pt_BR", 0x0416},  {"pt_PT.UTF-8", 0x0816},
      {"nb_NO.UTF-8", 0x0414}, {"zh_CN.UTF-8", 0x0804}, {"zh_TW", 0x0404},  {"zh_HK.UTF-8", 0x0C04},
      {"ca_ES.UTF-8", 0x0403}, {"es_ES", 0x0C0A},       {"fr_FR", 0x040C},  {"cs_CZ", 0x0405},
      {"hu_HU", 0x040E},       {"it_IT", 0x0410},       {"nl_NL", 0x0413},  {"pl_PL", 0x0415},
      {"ru_RU.UTF-8", 0x0419}, {"sv_SE", 0x041D},       {"en_US", 0x0409},  {"C", 0x0409},
      {"POSIX", 0x0409},       {"dev", 0x0409},
  };
  // Locales without an entry of their own, such as C, POSIX or a bare word, get the same id as
  // en_US.
  for (const auto& c : cases) EXPECT_EQ(platform::LangIdFromLocale(c.locale), c.id) << c.locale;
}

TEST(SystemTest, OverridesApplyAndReset) {
  platform::SetSystemDefaultLangIDOverride(0x0411);
  EXPECT_EQ(platform::GetSystemDefaultLangID(), 0x0411);
  // Passing 0 switches the override off again, as nullptr does for the tick source below.
  platform::SetSystemDefaultLangIDOverride(0);

  platform::SetTickCountSource([] { return 0xFFFFFFF0u; });
  EXPECT_EQ(platform::GetTickCount(), 0xFFFFFFF0u);
  platform::SetTickCountSource(nullptr);

  platform::OsVersionInfo xp;
  xp.major = 5;
  xp.minor = 1;
  xp.is64Bit = false;
  platform::SetOsVersionInfo(xp);
  EXPECT_FALSE(platform::Is64BitSystem());
  EXPECT_EQ(platform::GetOsVersionInfo().major, 5u);
  platform::ResetOsVersionInfo();
  // After the reset the real machine decides, so this expectation holds only when the tests run on
  // a 64-bit kernel.
  EXPECT_TRUE(platform::Is64BitSystem());
}

// The machine decides, not the build: a 32-bit program on a 64-bit kernel is on a 64-bit system.
TEST(SystemTest, SixtyFourBitComesFromTheKernelsMachine) {
  const struct {
    const char* machine;
    bool is64Bit;
  } cases[] = {
      {"x86_64", true}, {"aarch64", true}, {"ppc64le", true}, {"riscv64", true}, {"s390x", true},
      {"i686", false},  {"i386", false},   {"armv7l", false}, {"s390", false},   {"ppc", false},
  };
  for (const auto& c : cases) {
    platform::SetKernelMachineOverride(c.machine);
    EXPECT_EQ(platform::GetKernelMachine(), c.machine);
    EXPECT_EQ(platform::Is64BitSystem(), c.is64Bit) << c.machine;
  }
  // An empty override falls back to the machine name that uname reports, as checked below.
  platform::SetKernelMachineOverride("");
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  EXPECT_EQ(platform::GetKernelMachine(), names.machine);
  EXPECT_EQ(platform::GetPageSize(), static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)));
}

}  // namespace
