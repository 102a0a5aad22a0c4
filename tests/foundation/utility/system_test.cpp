#include "foundation/utility/system_info.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "foundation/utility/reg_key.h"
#include "platform/system.h"
#include "tests/support/temp_home.h"

namespace {

class UtilSystemTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::ResetOsVersionInfo();
    libutil::ResetSystemInfoCache();
  }
  void Use(const platform::OsVersionInfo& v) {
    platform::SetOsVersionInfo(v);
    libutil::ResetSystemInfoCache();
  }
};

TEST_F(UtilSystemTest, OsDescriptionFromTheVersionProvider) {
  struct Case {
    uint32_t platformId, major, minor, build;
    uint8_t productType;
    bool is64, r2;
    const wchar_t* sp;
    int code;
    const char* text;
  } cases[] = {
      {2, 10, 0, 22631, 1, true, false, L"", 23, "64bit System Windows 11 Build 22631"},
      {2, 10, 0, 19045, 1, false, false, L"", 22, "32bit System Windows 10 Build 19045"},
      {2, 6, 3, 9600, 1, true, false, L"", 20, "64bit System Windows 8.1 Build 9600"},
      {2, 6, 2, 9200, 3, true, false, L"", 17, "64bit System Windows Server 2012 Build 9200"},
      {2, 6, 1, 7601, 1, true, false, L"", 16, "64bit System Windows 7"},
      {2, 6, 1, 7601, 3, true, false, L"", 15, "64bit System Windows Server 2008 R2"},
      {2, 6, 0, 6002, 1, false, false, L"", 13, "32bit System Windows Vista"},
      {2, 5, 2, 3790, 3, false, true, L"", 12, "32bit System Windows Server 2003 R2"},
      {2, 5, 1, 2600, 1, false, false, L"", 9, "32bit System Windows XP"},
      {2, 5, 0, 2195, 1, false, false, L"", 8, "32bit System Windows 2000"},
      {1, 4, 0, 950, 1, false, false, L" B", 3, "Windows 95 OSR2"},
      {1, 4, 90, 3000, 1, false, false, L"", 6, "Windows ME"},
  };
  for (const auto& c : cases) {
    platform::OsVersionInfo v;
    v.platformId = c.platformId;
    v.major = c.major;
    v.minor = c.minor;
    v.build = c.build;
    v.productType = c.productType;
    v.is64Bit = c.is64;
    v.isServerR2 = c.r2;
    v.servicePack = c.sp;
    Use(v);
    char text[260] = "junk";
    EXPECT_EQ(libutil::GetOsDescription(text), c.code) << c.text;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(libutil::IsNtPlatform(), c.platformId == 2) << c.text;
    EXPECT_EQ(libutil::IsVistaFamily(), c.major == 6) << c.text;
  }
}

uint64_t RootFreeBytes() {
  struct statvfs info {};
  if (::statvfs("/", &info) != 0) return 0;
  return static_cast<uint64_t>(::geteuid() == 0 ? info.f_bfree : info.f_bavail) * info.f_frsize;
}

// What this system can tell, the queries answer for real.
TEST_F(UtilSystemTest, QueriesThatLinuxAnswers) {
  // The free space of the file system that holds "/"; other programs write meanwhile, so the
  // answer lies between two readings, give or take.
  const uint64_t before = RootFreeBytes();
  const uint64_t bytes = libutil::GetSystemDriveFreeBytes();
  const uint64_t after = RootFreeBytes();
  const uint64_t slack = 256ull << 20;
  EXPECT_GE(bytes + slack, std::min(before, after));
  EXPECT_LE(bytes, std::max(before, after) + slack);

  // A 32-bit program on a 64-bit kernel is the guest of a 64-bit system; a 64-bit program,
  // or any program on a 32-bit kernel, never is. In the 64-bit build (the only one CI makes)
  // the answer is false before the machine is read: the table can fail there only when the
  // answer follows the machine. The guest32 column is checked by a 32-bit build alone; the
  // machine's width it rests on (Is64BitSystem) is checked for every machine in
  // tests/platform/system_test.cpp.
  const struct {
    const char* machine;
    bool guest32, guest64;  // the answer for a 32-bit and for a 64-bit program
  } machines[] = {
      {"x86_64", true, false}, {"aarch64", true, false}, {"s390x", true, false},
      {"i686", false, false},  {"armv7l", false, false},
  };
  platform::ResetOsVersionInfo();
  for (const auto& m : machines) {
    platform::SetKernelMachineOverride(m.machine);
    EXPECT_EQ(libutil::IsWow64(), sizeof(void*) == 4 ? m.guest32 : m.guest64) << m.machine;
  }
  platform::SetKernelMachineOverride("");

  const auto start = std::chrono::steady_clock::now();
  libutil::SleepMs(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // The per-protocol proxy of the current user's Internet Settings.
  TempHome home;
  std::string proxy = "stale";
  EXPECT_FALSE(libutil::GetIeHttpProxy(&proxy));  // no Internet Settings key
  EXPECT_EQ(proxy, "stale");
  libutil::CMyRegKey key;
  ASSERT_EQ(key.Create(platform::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"), 0);
  const struct {
    const char* server;  // null: no value
    const char* proxy;
  } proxies[] = {
      {nullptr, ""},
      {"ftp=f:21;http=127.0.0.1:3128;https=s:443", "127.0.0.1:3128"},
      {"http=h:80", "h:80"},
      {"https=s:443", ""},
      {"proxy:8080", "proxy:8080"},
  };
  for (const auto& c : proxies) {
    if (c.server) key.SetString("ProxyServer", c.server);
    EXPECT_TRUE(libutil::GetIeHttpProxy(&proxy));
    EXPECT_EQ(proxy, c.proxy) << (c.server ? c.server : "(none)");
  }
}

// What this system cannot do, callers see as the failure each operation has for it, and
// nothing happens.
TEST_F(UtilSystemTest, OperationsWithoutALinuxCounterpartFailAsCallersExpect) {
  // Suspending: an old system's code comes back without any action; on a newer one the
  // suspend itself fails (0).
  const struct {
    uint32_t major, minor;
    int result;
  } suspends[] = {{5, 0, 8}, {5, 1, 9}, {5, 2, 0}, {6, 1, 0}, {10, 0, 0}};
  for (const auto& c : suspends) {
    platform::OsVersionInfo v;
    v.major = c.major;
    v.minor = c.minor;
    v.is64Bit = false;
    Use(v);
    EXPECT_EQ(libutil::SuspendComputer(false, true, false), c.result) << c.major << "." << c.minor;
    EXPECT_EQ(libutil::HibernateComputer(), c.result) << c.major << "." << c.minor;
  }
  Use(platform::OsVersionInfo());
  EXPECT_FALSE(libutil::EnableShutdownPrivilegeA());
  EXPECT_FALSE(libutil::SetProcessPrivilege(nullptr, "SeShutdownPrivilege", true));
  EXPECT_FALSE(libutil::ExitWindowsForced(false));
  EXPECT_FALSE(libutil::ExitWindowsForced(true));
  EXPECT_FALSE(libutil::SetWindowTopmost(nullptr));
  EXPECT_FALSE(libutil::SwitchToWindow(nullptr));

  // No screen-saver state was remembered, so there is nothing to restore; none runs to close.
  EXPECT_EQ(libutil::SetScreenSaverActive(false), -1);
  EXPECT_FALSE(libutil::CloseScreenSaver());

  // The clipboard reads as empty text, terminated within the size given.
  char clip[8] = "junk";
  EXPECT_FALSE(libutil::GetClipboardTextA(clip, sizeof(clip)));
  EXPECT_STREQ(clip, "");
  char one[2] = {'x', 'y'};
  EXPECT_FALSE(libutil::GetClipboardTextA(one, 0));
  EXPECT_EQ(one[0], 'x');  // size 0: not touched
  EXPECT_FALSE(libutil::GetClipboardTextA(nullptr, 8));

  // The controller list is emptied even when the query fails; no device reports a compute
  // capability.
  std::vector<std::string> gpus{"stale"};
  EXPECT_FALSE(libutil::GetVideoControllerList(&gpus));
  EXPECT_TRUE(gpus.empty());
  EXPECT_FALSE(libutil::GetVideoControllerList(nullptr));
  EXPECT_EQ(libutil::GetMaxCudaComputeCapability(), 0);
}

}  // namespace
