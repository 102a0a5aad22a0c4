/*
 * Checks the product's fixed configuration. Identity strings, the file lists, the uninstall survey
 * and the colours are pinned to exact values. The statistics host is chosen from the system
 * language through the platform override. The OS mask is normalised, and the choice between the
 * 64-bit and 32-bit package is checked for several platform kinds.
 */
#include "setup/product/product_config.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace {

// 0x0407 and 0x0807 differ only in the high byte and both reach the de host, so only the
// primary-language part picks the host; unlisted languages fall back to the plain api host.
TEST(ProductConfigTest, StatisticsHostFollowsThePrimaryLanguage) {
  const struct {
    uint16_t langId;
    const char* url;
  } cases[] = {
      {0x0411, "https://api-jp.tarvex.example/api/client_json_post/"},
      {0x0407, "https://api-de.tarvex.example/api/client_json_post/"},
      {0x0807, "https://api-de.tarvex.example/api/client_json_post/"},
      {0x0409, "https://api.tarvex.example/api/client_json_post/"},
      {0x0804, "https://api.tarvex.example/api/client_json_post/"},
      {0x040C, "https://api.tarvex.example/api/client_json_post/"},
  };
  for (const auto& c : cases) {
    platform::SetSystemDefaultLangIDOverride(c.langId);
    EXPECT_EQ(GetCfgStatsApiUrl(), c.url) << std::hex << c.langId;  // read at every call
  }
  // The override is set back to 0 after the loop so later tests do not run under the last case's
  // language.
  platform::SetSystemDefaultLangIDOverride(0);
}

TEST(ProductConfigTest, Identity) {
  EXPECT_EQ(GetCfgProductName(), "Tarvex Lumenix");
  EXPECT_EQ(GetCfgShortNameW(), L"Lumenix");
  EXPECT_EQ(GetCfgInstallFolderName(), "Tarvex\\Lumenix");
  // With an empty first part there is no leading backslash: "" and "Lumenix" give "Lumenix", while
  // the configured folder above gives "Tarvex\\Lumenix".
  EXPECT_EQ(MakeInstallFolderName("", "Lumenix"), "Lumenix");
  EXPECT_EQ(GetCfgUninstallName(), "Tarvex Lumenix");
  // The client id is only given when the flag is true, and is empty otherwise.
  EXPECT_EQ(GetCfgClientId(true), "90");
  EXPECT_EQ(GetCfgClientId(false), "");
  EXPECT_EQ(GetCfgMainExeNameX64W(), L"Tarvex Lumenix.exe");
  EXPECT_EQ(GetCfgCompanyName(), "Tarvex Software Inc.");
  EXPECT_EQ(GetCfgWebHostW(), L"www.tarvex.example");
  EXPECT_EQ(GetCfgMainExeWaitSeconds(), 60);
  EXPECT_FALSE(CfgVersionTextWithName());

  const auto kill = GetCfgProcessesToKill();
  ASSERT_EQ(kill.size(), 4u);
  // The first two entries of the kill list are the same executable name.
  EXPECT_EQ(kill[0], kill[1]);
  EXPECT_EQ(kill[0], L"Tarvex Lumenix.exe");
  EXPECT_EQ(GetCfgFilesToMoveAside().size(), 4u);

  EXPECT_EQ(GetCfgFinishPageX64(true),
            "https://www.tarvex.example/thankyou.htm?ad=lumenix_client_thankyou&s=lumenix_client&downloadmode=1&v=");
  EXPECT_EQ(GetCfgFinishPageX86(false),
            "https://www.tarvex.example/thankyou.htm?ad=lumenix_client_thankyou&s=lumenix_client&v=");
  EXPECT_EQ(GetCfgFinishPageAltX86(true), "");
  EXPECT_EQ(GetCfgFinishPageAltX64(true), "");
  // rfind with position 0 is a prefix test, since the query after '?' is not fixed.
  EXPECT_EQ(GetCfgLicenseUrl().rfind("http://www.tarvex.example/tarvex-user-license-agreement.htm?", 0), 0u);

  const auto survey = GetCfgUninstallSurveyItems();
  ASSERT_EQ(survey.size(), 7u);
  EXPECT_EQ(survey[0].kind, 6);
  EXPECT_EQ(survey[0].replyTextId, 70);
  EXPECT_EQ(survey[6].reasonTextId, 61);
  EXPECT_EQ(survey[3].buttonTextId, 56);
  EXPECT_EQ(GetCfgPromotedProducts().size(), 3u);
  EXPECT_EQ(GetCfgButtonColours().fill[1], 0xFFA03Fu);
  EXPECT_EQ(GetCfgTextColours().colours[0], 0xE58C19u);
}

TEST(ProductConfigTest, OsMaskAndPackageChoice) {
  EXPECT_EQ(GetCfgOsMask(), 255);
  EXPECT_EQ(NormaliseOsMask(255), 255);
  // 0xBF loses its 0x80 bit and becomes 0x3F, while 255 passes through unchanged.
  EXPECT_EQ(NormaliseOsMask(0xBF), 0x3F);
  EXPECT_EQ(GetCfgPlatformKind(), 1);

  const struct {
    int32_t kind;
    bool system64;
    bool x64;
  } cases[] = {{16, false, true}, {16, true, true}, {17, false, false}, {17, true, true}, {0, true, false}};
  // Kind 16 takes x64 on either system, 17 follows the system's bitness, and 0 stays x86 even on a
  // 64-bit system.
  for (const auto& c : cases) EXPECT_EQ(UseX64PackageForKind(c.kind, c.system64), c.x64) << c.kind;

  platform::OsVersionInfo x86;
  x86.is64Bit = false;
  platform::SetOsVersionInfo(x86);
  EXPECT_TRUE(CfgUseX64Package());  // this product always takes the 64-bit package
  // The real OS information is restored for later tests.
  platform::ResetOsVersionInfo();
}

}  // namespace
