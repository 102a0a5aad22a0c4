#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/json_document.h"
#include "foundation/machine_id.h"
#include "reporting/stats_report.h"
#include "reporting/log_archive.h"
#include "reporting/stats_sender.h"
#include "tests/reporting/web_fixtures.h"
#include "tests/support/stats_endpoint.h"

namespace {

class ReportSendingTest : public ::testing::Test {
 protected:
  ReportSendingTest() : hosts_(MakeHosts()) {
    SetCachedWebToken("");
    SetUserInfoPollMs(5);
    std::filesystem::create_directories(dir_ / "tmp");
    std::filesystem::create_directories(dir_ / "Documents/Tarvex/Lumenix");
    logPath_ = dir_ / "Documents/Tarvex/Lumenix/install.log";
    WriteFileBytes(logPath_, "the install log\n");
    WriteFileBytes(dir_ / "tmp/lxcheck.log", "the check log\n");
    profile_.SetDefaultReply(ScriptedReply::Body(
        "{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"TOK\",\"email\":\"\"}}}"));
  }
  ~ReportSendingTest() override { SetUserInfoPollMs(200); }

  WebApiHosts MakeHosts() {
    WebApiHosts hosts = WebApiHosts::Deployment();
    hosts.userInfo = profile_.Host();
    return hosts;
  }

  ReportSetupInfo MakeSetup() {
    ReportSetupInfo setup;
    setup.uuid = "0123456789ABCDEF0123456789ABCDEF";
    setup.appId = "LX100";
    setup.option = "opt";
    setup.source = "src";
    setup.version = "1.0.6.0";
    setup.logPath = logPath_;
    setup.domain = "tarvex.example";
    setup.clientId = "CID";
    setup.productName = "Lumenix";
    setup.productIs64Bit = true;
    setup.systemIs64Bit = true;
    setup.installType = "new";
    return setup;
  }

  std::string StatsUrl() const { return stats_.Url("/api/client_json_post/"); }

  void SetDebugSwitch(bool on) {
    WriteFileBytes(dir_ / "Documents/TarvexDebugConfig.ini",
                   std::string("[root]\ntest_token_from_cookies=") + (on ? "1" : "0") + "\n");
  }

  TempWorkingDir dir_;
  StatsEndpoint profile_{StatsEndpoint::Scheme::kHttps};
  StatsEndpoint stats_;
  HostsScope hosts_;
  TempDirScope tmp_{dir_ / "tmp"};
  std::string logPath_;
};

}  // namespace

TEST_F(ReportSendingTest, FetchStoresTheIdentityAndMarksTheFetch) {
  StatsReport report(StatsUrl(), MakeSetup());
  EXPECT_FALSE(report.GetSenderFields().userInfoFetched);
  std::string text = report.FetchUserInfo("tarvex.example", "CID", "LX100", true);
  EXPECT_EQ(CJsonDocument(text)["user_info"]("token_id"), "TOK");
  StatsSenderFields sender = report.GetSenderFields();
  EXPECT_TRUE(sender.userInfoFetched);
  EXPECT_EQ(sender.domain, "tarvex.example");
  EXPECT_EQ(sender.clientId, "CID");
  EXPECT_EQ(sender.appId, "LX100");
  EXPECT_TRUE(sender.productIs64Bit);
  EXPECT_EQ(GetCachedWebToken(), "TOK");
  CJsonDocument request(profile_.Requests().at(0).body);
  EXPECT_EQ(request("machine_id"), GetMacAddressString());
  EXPECT_EQ(request("domain"), "tarvex.example");
  EXPECT_EQ(request("app_id"), "LX100");
  EXPECT_TRUE(report.UploadReport(StatsUrl(), "client_install", "{}", "", ""));
  EXPECT_EQ(stats_.RequestCount(), 1u);
}

TEST_F(ReportSendingTest, CookieRequestWaitsForTheFetchAndRunsOnlyWithoutACachedToken) {
  StatsReport report(StatsUrl(), MakeSetup());
  std::thread check([&] { EXPECT_EQ(report.GetTokenFromCookies("/opt/Lumenix/"), 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(report.GetSenderFields().cookieTokenUsed);  // still waiting for the fetch
  report.FetchUserInfo("tarvex.example", "CID", "LX100", true);  // caches "TOK"
  check.join();
  EXPECT_FALSE(report.GetSenderFields().cookieTokenUsed);

  SetDebugSwitch(true);  // asks even with a cached token
  EXPECT_EQ(report.GetTokenFromCookies("/opt/Lumenix/"), 0);
  EXPECT_TRUE(report.GetSenderFields().cookieTokenUsed);
  EXPECT_EQ(report.GetSenderFields().cookieTokenResult, 0);

  SetDebugSwitch(false);
  SetCachedWebToken("");
  StatsReport fresh(StatsUrl(), MakeSetup());
  profile_.SetDefaultReply(ScriptedReply::Close());
  fresh.FetchUserInfo("tarvex.example", "CID", "LX100", true);  // no token
  EXPECT_EQ(fresh.GetTokenFromCookies("/opt/Lumenix/"), 0);
  EXPECT_TRUE(fresh.GetSenderFields().cookieTokenUsed);
}
