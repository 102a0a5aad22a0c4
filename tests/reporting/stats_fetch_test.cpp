/*
 * Tests the sender side of web stats: the region picked for a language id, the config built for
 * the sender, the user-info fetch that caches the web token, and the cookie token request. The
 * fixture points the user-info host at a local HTTPS endpoint, so each fetch lands there and its
 * request body can be read back.
 */
#include <gtest/gtest.h>

#include "foundation/json_document.h"
#include "reporting/stats_sender.h"
#include "tests/reporting/web_fixtures.h"
#include "tests/support/stats_endpoint.h"

namespace {

class SenderFetchTest : public ::testing::Test {
 protected:
  // hosts_ is built from profile_'s host, which works only because profile_ is declared before
  // hosts_ and so is constructed first; the token is emptied and the poll shortened to 5 ms so
  // each test starts alike.
  SenderFetchTest() : hosts_(MakeHosts()) {
    CapturedLog::Clear();
    SetCachedWebToken("");
    SetUserInfoPollMs(5);
  }
  // Puts back the 200 ms poll interval that the constructor shortened.
  ~SenderFetchTest() override { SetUserInfoPollMs(200); }

  WebApiHosts MakeHosts() {
    WebApiHosts hosts = WebApiHosts::Deployment();
    hosts.userInfo = profile_.Host();
    return hosts;
  }

  TempWorkingDir dir_;
  StatsEndpoint profile_{StatsEndpoint::Scheme::kHttps};
  HostsScope hosts_;
};

}  // namespace

TEST(SenderConfig, RegionFollowsThePrimaryLanguage) {
  // Only the primary language counts: 0x0407 and 0x0807 both give GER, and 0x0804 falls to ENU
  // like 0x0409.
  EXPECT_EQ(RegionForLanguage(0x0411), "JPN");
  EXPECT_EQ(RegionForLanguage(0x0407), "GER");
  EXPECT_EQ(RegionForLanguage(0x0807), "GER");  // Swiss German
  EXPECT_EQ(RegionForLanguage(0x0409), "ENU");
  EXPECT_EQ(RegionForLanguage(0x0804), "ENU");
  // The third argument picks the platform text: false gives "x86" here, true gives "x64" in the
  // fetch test below.
  WebStatsConfig config = MakeSenderWebStatsConfig("tarvex.example", "LX1", false, "MID");
  EXPECT_EQ(config.app_platform, "x86");
  EXPECT_EQ(config.machine_id, "MID");
  EXPECT_EQ(config.domain, "tarvex.example");
  EXPECT_TRUE(config.email.empty());
  EXPECT_TRUE(config.cache_folder.empty());
  EXPECT_FALSE(config.cache_enabled);
  EXPECT_FALSE(config.test_mode);
}

TEST_F(SenderFetchTest, FetchReturnsTheUserInfoAndCachesTheToken) {
  profile_.SetDefaultReply(
      ScriptedReply::Body("{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"TOK\"}}}"));
  std::string text = FetchUserInfoText(MakeSenderWebStatsConfig("d", "LX1", true, "MID"), &CapturedLog::Write);
  EXPECT_EQ(CJsonDocument(text)["user_info"]("token_id"), "TOK");
  EXPECT_EQ(GetCachedWebToken(), "TOK");
  EXPECT_EQ(CJsonDocument(profile_.Requests().at(0).body)("app_platform"), "x64");
  EXPECT_FALSE(std::filesystem::exists(dir_ / kWebStatsCacheFileName));  // the sender keeps no cache

  // A failed fetch gives an empty text and empties the cached token.
  profile_.SetDefaultReply(ScriptedReply::Close());
  EXPECT_EQ(FetchUserInfoText(MakeSenderWebStatsConfig("d", "LX1", true, "MID"), &CapturedLog::Write), "");
  EXPECT_EQ(GetCachedWebToken(), "");
  EXPECT_EQ(CapturedLog::Count("error curl post: "), 1);
}

TEST_F(SenderFetchTest, CookieRequestReturnsZeroAndLogsIt) {
  // result starts at 7 so the check shows the call writes 0 into it; the endpoint gets no request.
  int result = 7;
  int slot = 0;
  RequestTokenFromCookies(MakeSenderWebStatsConfig("d", "LX1", true, "MID"), "/opt/Lumenix/", &result, &slot,
                          &CapturedLog::Write);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CapturedLog::Lines(), std::vector<std::string>{"Get Token From Cookies return: 0 \n"});
  EXPECT_EQ(profile_.RequestCount(), 0u);
}
