#include "foundation/utility/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"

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

TEST_F(UtilSystemTest, WindowsOnlyQueriesAnswerNotAvailable) {
  Use(platform::OsVersionInfo());
  EXPECT_FALSE(libutil::IsWow64());
  EXPECT_FALSE(libutil::EnableShutdownPrivilegeA());
  EXPECT_FALSE(libutil::ExitWindowsForced(false));
  EXPECT_EQ(libutil::HibernateComputer(), 0);
  EXPECT_EQ(libutil::SetScreenSaverActive(false), -1);
  EXPECT_FALSE(libutil::CloseScreenSaver());
  char clip[8] = "junk";
  EXPECT_FALSE(libutil::GetClipboardTextA(clip, sizeof(clip)));
  EXPECT_STREQ(clip, "");
  std::vector<std::string> gpus{"stale"};
  EXPECT_FALSE(libutil::GetVideoControllerList(&gpus));
  EXPECT_TRUE(gpus.empty());
  EXPECT_EQ(libutil::GetMaxCudaComputeCapability(), 0);
  EXPECT_GT(libutil::GetSystemDriveFreeBytes(), 0u);

  // An old system's code comes back without any action.
  platform::OsVersionInfo xp;
  xp.major = 5;
  xp.minor = 1;
  xp.is64Bit = false;
  Use(xp);
  EXPECT_EQ(libutil::SuspendComputer(false, true, false), 9);
}

}  // namespace
