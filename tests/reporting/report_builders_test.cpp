/*
 * Checks the JSON blocks that the statistics report builders produce, member by member and in
 * order, without sending anything. The fixture swaps the tick source for a clock it moves by hand
 * and fixes the language code. It then drives a StatsReport through download and install phases at
 * chosen seconds, so every duration member has a known value. MembersOf flattens a block into
 * ordered name/value pairs, and ExpectMembers compares them, with "*" accepting any value.
 * FinalMembers assembles the expected list for the final block from the parts that vary by case,
 * and further tests cover the online, client, user, crash and offline blocks, the composed
 * document frame and a saturating size.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/json_document.h"
#include "foundation/json_node.h"
#include "foundation/machine_id.h"
#include "foundation/system_queries.h"
#include "platform/system.h"
#include "reporting/offline_stats_report.h"
#include "reporting/report_builders.h"
#include "reporting/stats_report.h"
#include "tests/reporting/report_setup_sample.h"

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The members of an object in order, each value printed compact.
Members MembersOf(const std::string& text) {
  // A vector rather than a map keeps both the order and any duplicate names, so a member written
  // twice is seen twice.
  Members out;
  // Text that does not parse leaves root null; the loop then runs zero times and the result is an
  // empty list.
  JsonNode* root = JsonParse(text.c_str());
  for (JsonNode* c = root ? root->child : nullptr; c; c = c->next) {
    // Each value is printed on its own without spaces, so strings keep their quotes and numbers
    // keep their digits; the printed buffer is released as soon as it is copied.
    char* value = JsonPrintUnformatted(c);
    out.emplace_back(c->key ? c->key : "", value ? value : "");
    JsonFree(value);
  }
  // The tree is freed only after every value has been copied into the returned strings.
  JsonDelete(root);
  return out;
}

// Compares member names in order, and the values except those expected as "*".
void ExpectMembers(const CJsonDocument& block, const Members& expected) {
  Members actual = MembersOf(block.ToString());
  // ASSERT leaves this helper on a count mismatch, so the indexed loop below never reads past
  // either list; the whole block is printed to show what differed.
  ASSERT_EQ(actual.size(), expected.size()) << block.ToString();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].first, expected[i].first) << "member " << i;
    // A member expected as "*" must still be present, with the right name at the right place. Only
    // its value goes unchecked, for values that vary by run or that a test checks separately by
    // substring.
    if (expected[i].second != "*") {
      EXPECT_EQ(actual[i].second, expected[i].second) << expected[i].first;
    }
  }
}

class ReportBuildersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ticks are milliseconds, so the report reads now_ as seconds: now_ = 160 gives 160000. The
    // lambda captures this, so TearDown clears the source before the fixture is destroyed.
    platform::SetTickCountSource([this] { return now_ * 1000u; });
    // A fixed code keeps every language member equal to "ENU" on any machine.
    SetReportLanguageCodeSource([] { return std::string("ENU"); });
  }
  void TearDown() override {
    platform::SetTickCountSource(nullptr);
    SetReportLanguageCodeSource(nullptr);
  }
  static ReportSetupInfo MakeSetup() {
    return SampleReportSetup({.version = "2.1.0",
                              .logPath = "/tmp/install.log",
                              .clientId = "client",
                              .productName = "Lumenix",
                              .installType = "new"});
  }
  // Builds an entry marked valid, with a 35 ms answered ping, a manifest size of 1500000 bytes and
  // a remote size of -1. The expected JSON shows these as cfg_file_size_kb 1464 (1500000 / 1024 =
  // 1464.8, truncated) and web_file_size_kb 0.
  static ReportUrlEntry Link(const std::string& host, int64_t kib, const std::string& reasons) {
    ReportUrlEntry e;
    e.url = "https://" + host + "/pkg";
    e.valid = true;
    e.pingTime = 35;
    e.domain = host;
    e.networkNotFull = true;
    e.pingAnswered = true;
    e.manifestSize = 1500000;
    e.remoteSize = -1;
    e.downloadedKiB = kib;
    e.switchReasons = reasons;
    return e;
  }
  // Download from t=100 to t=160 (success or the given failure).
  void Download(StatsReport& report, bool ok) {
    // Start and download start are stamped at t=100; the result at t=160 stamps the end, making
    // download_second 160 - 100 = 60.
    now_ = 100;
    report.SetStarted();
    report.SetDownloadStart();
    // The expected speed members read 2048 as "2.00KB" (2048 / 1024) and 1536000 as "1.46MB"
    // (1536000 / 1048576 = 1.4648); a success reports 100 percent.
    report.SetProgress(ok ? 100 : 40, 2048, 1536000, true);
    now_ = 160;
    ReportDownloadInfo info;
    info.downloadSucceeded = ok;
    // The block reports 2047 for this, with the fraction dropped.
    info.backupKiB = 2047.9;
    if (!ok) {
      // The final block joins code and name as "16 - DispatchFailError" and reports the curl
      // result as curl_error.
      info.errorCode = 16;
      info.errorName = "DispatchFailError";
      info.curlResult = 28;
      info.lastFailedLink = "https://m2.tarvex.example/pkg";
    }
    // Only usedLinks carries switch reasons; the second host keeps its port in its domain string
    // in the expected output.
    info.allLinks = {Link("m1.tarvex.example", 0, ""), Link("m2.tarvex.example:8443", 0, "")};
    info.usedLinks = {Link("m1.tarvex.example", 0, "repair,timeOut,")};
    // These two flags come out as "true" in repair_use_bakup and timeout_use_bakup, while
    // fail_use_bakup and success_use_bakup stay "false".
    info.backupForRepair = true;
    info.backupAfterTimeout = true;
    report.SetDownloadResult(info);
  }
  void Install(StatsReport& report, bool ok) {
    // Install runs from t=170 to t=200, so install_second is 30; thankYouShown follows the outcome
    // and becomes show_thankyou.
    now_ = 170;
    report.SetInstallStart();
    now_ = 200;
    ReportInstallInfo info;
    info.installSucceeded = ok;
    info.thankYouShown = ok;
    if (!ok) {
      info.errorCode = 10003;
      info.errorText = "ExtractFailed";
    }
    report.SetInstallResult(info);
  }
  // A shellexeReturn of 0 keeps shellexe_return in the final block, while -1 leaves it out, as the
  // expected lists of the tests show.
  static ReportCloseInfo Close(int32_t shellexe) {
    ReportCloseInfo c;
    c.autoInstall = true;
    c.addPlan = true;
    c.createDesktop = true;
    c.shellexeReturn = shellexe;
    c.closeWay = "botton";
    return c;
  }
  // The final block's members in order; the rows that depend on the case are passed in.
  static Members FinalMembers(const std::string& status, const std::string& downloadSeconds,
                              const std::string& installSeconds, const Members& failure, bool shellexe,
                              bool links) {
    // Fixed members hold the sample setup's values. "*" marks values that vary with the case or
    // the clock, which the success test pins by substring.
    Members m = {{"data_version", "3001"}, {"uuid", "\"0123456789ABCDEF0123456789ABCDEF\""},
                 {"option", "\"opt\""}, {"source", "\"src\""}, {"system_language", "*"},
                 {"system_type", "\"x64\""}, {"install_status", "\"" + status + "\""}, {"localtime", "*"},
                 {"backup_download", "*"}, {"show_thankyou", "*"}, {"download_last_error", "*"},
                 {"install_last_error", "*"}, {"download_second", downloadSeconds}, {"download_time_string", "*"},
                 {"install_second", installSeconds}, {"install_time_string", "*"}, {"app_run_second", "0"},
                 {"app_runtime_string", "\"00:00:00\""}, {"progress_rate", "*"}, {"speed_string", "*"},
                 {"average_speed_string", "*"}, {"speed", "*"}, {"average_speed", "*"},
                 {"auto_install", "\"true\""}, {"run_app", "\"false\""}, {"auto_run_app", "\"false\""}};
    // shellexe_return sits between auto_run_app and silent, so it is pushed before the rest is
    // appended.
    if (shellexe) m.push_back({"shellexe_return", "0"});
    // download_bakup_size_kb is expected twice, on both sides of version, and the ordered
    // comparison holds the builder to that exact sequence.
    Members rest = {{"silent", "\"false\""}, {"use_cookies_token", "\"false\""},
                    {"change_install_path", "\"false\""}, {"add_plan", "\"true\""}, {"create_desktop", "\"true\""},
                    {"download_bakup_size_kb", "*"}, {"version", "\"2.1.0\""}, {"download_bakup_size_kb", "*"},
                    {"repair_use_bakup", "*"}, {"fail_use_bakup", "*"}, {"timeout_use_bakup", "*"},
                    {"success_use_bakup", "*"}, {"repair_link", "\"\""}, {"close_way", "\"botton\""}};
    m.insert(m.end(), rest.begin(), rest.end());
    // Failure rows follow close_way and come before the link members, in the order the caller
    // gives.
    m.insert(m.end(), failure.begin(), failure.end());
    // Link members appear only once a download result with link lists was recorded; a cancelled
    // download or a report that never started has none.
    if (links) {
      Members l = {{"all_url_info", "*"}, {"all_url_info_str", "*"}, {"used_url_info", "*"}, {"used_url_info_str", "*"}};
      m.insert(m.end(), l.begin(), l.end());
    }
    return m;
  }
  // Current time in whole seconds, read through the tick source set in SetUp; it stays 0 until a
  // test or helper sets it.
  uint32_t now_ = 0;
};

TEST_F(ReportBuildersTest, FinalBlockOfASuccess) {
  StatsReport report("https://stats.tarvex.example/api/client_json_post/", MakeSetup());
  Download(report, true);
  Install(report, true);
  EXPECT_EQ(report.GetInstallStatus(), "success");
  CJsonDocument block = report.BuildInstallJson(Close(0));
  // Durations: download 160 - 100 = 60 s, install 200 - 170 = 30 s; Close(0) keeps
  // shellexe_return.
  ExpectMembers(block, FinalMembers("success", "60", "30", {}, true, true));
  const std::string text = block.ToString();
  // Substrings pin the values left as "*" above, e.g. download_time_string 00:01:00 for the 60 s
  // download and 2047 for the backup size.
  for (const char* piece :
       {R"("backup_download":"true")", R"("show_thankyou":"true")", R"("download_time_string":"00:01:00")",
        R"("progress_rate":100)", R"("speed_string":"2.00KB")", R"("average_speed_string":"1.46MB")",
        R"("speed":2048)", R"("download_bakup_size_kb":2047,"version":"2.1.0","download_bakup_size_kb":2047)",
        R"("repair_use_bakup":"true","fail_use_bakup":"false","timeout_use_bakup":"true","success_use_bakup":"false")",
        R"("all_url_info":[{"invalid":1,"domain":"m1.tarvex.example","ping_time":35,"ping":1,"is_full":1,)"
        R"("cfg_file_size_kb":1464,"web_file_size_kb":0},)",
        R"j("all_url_info_str":"(domain-m1.tarvex.example,invalid-1,ping_time-35,ping-1,is_full-0))j"
        R"j((domain-m2.tarvex.example:8443,invalid-1,ping_time-35,ping-1,is_full-0)")j",
        R"("used_url_info":[{"invalid":1,"domain":"m1.tarvex.example","ping_time":35,"ping":1,"is_full":1,)"
        R"("cfg_file_size_kb":1464,"web_file_size_kb":0,"download_file_size_kb":0,"switch_backup":"true",)"
        R"("switch_backup_reason":"repair,timeOut,"}])",
        R"j("used_url_info_str":"(domain-m1.tarvex.example,invalid-1,ping_time-35,ping-1,is_full-0,)j"
        R"j(download_size-1switch_backup-1,switch_backup_reason-repair,timeOut,)")j"})
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\nin " << text;
}

TEST_F(ReportBuildersTest, FinalBlockOfFailuresAndCancels) {
  {
    SCOPED_TRACE("download failure");
    StatsReport report("u", MakeSetup());
    Download(report, false);
    now_ = 300;  // a later derivation stamps nothing
    // The end stamped by SetDownloadResult at t=160 stays, so download_second is 60 though the
    // block is built at t=300; install_second is 0 because no install began.
    CJsonDocument block = report.BuildInstallJson(Close(-1));
    // A failed download adds curl_error, the last failed link and the joined "code - name" as
    // failure rows; Close(-1) drops shellexe_return.
    ExpectMembers(block, FinalMembers("downLoad_fail", "60", "0",
                                      {{"curl_error", "28"},
                                       {"last_fail_link", "\"https://m2.tarvex.example/pkg\""},
                                       {"detail_failure_reason", "\"16 - DispatchFailError\""}},
                                      false, true));
  }
  {
    SCOPED_TRACE("unpack failure");
    StatsReport report("u", MakeSetup());
    Download(report, true);
    Install(report, false);
    CJsonDocument block = report.BuildInstallJson(Close(0));
    // An install failure adds only the joined code and text, and the download stays at 60 s.
    ExpectMembers(block, FinalMembers("install_fail", "60", "30",
                                      {{"detail_failure_reason", "\"10003 - ExtractFailed\""}}, true, true));
  }
  {
    SCOPED_TRACE("download cancelled");
    StatsReport report("u", MakeSetup());
    now_ = 100;
    report.SetStarted();
    report.SetDownloadStart();
    now_ = 130;
    EXPECT_EQ(report.GetInstallStatus(), "donwload_cancel");  // stamps the download end
    EXPECT_EQ(report.GetFields().downloadEnd, 130);
    now_ = 140;
    // Built at t=140, the block still reports 130 - 100 = 30 s, the end stamped when the status
    // was read.
    CJsonDocument block = report.BuildInstallJson(Close(-1));
    ExpectMembers(block, FinalMembers("donwload_cancel", "30", "0", {}, false, false));
    EXPECT_NE(block.ToString().find(R"("download_time_string":"00:00:30")"), std::string::npos);
  }
  {
    SCOPED_TRACE("install cancelled");
    StatsReport report("u", MakeSetup());
    Download(report, true);
    now_ = 170;
    report.SetInstallStart();
    now_ = 230;
    // Reading the status at t=230 stamps the install end: 230 - 170 = 60 s.
    EXPECT_EQ(report.GetInstallStatus(), "install_cancel");
    EXPECT_EQ(report.GetFields().installEnd, 230);
    CJsonDocument block = report.BuildInstallJson(Close(-1));
    ExpectMembers(block, FinalMembers("install_cancel", "60", "60", {}, false, true));
  }
  {
    // Closed after the download, before the unpack began: the user's cancel, not a failure,
    // and no logs attached.
    SCOPED_TRACE("closed between the download and the install");
    StatsReport report("u", MakeSetup());
    Download(report, true);
    now_ = 230;
    // No install start was set, so the cancel reports install_second 0 rather than a span measured
    // from t=0.
    EXPECT_EQ(report.GetInstallStatus(), "install_cancel");
    CJsonDocument block = report.BuildInstallJson(Close(-1));
    ExpectMembers(block, FinalMembers("install_cancel", "60", "0", {}, false, true));
  }
  {
    SCOPED_TRACE("never started");
    StatsReport report("u", MakeSetup());
    CJsonDocument block = report.BuildInstallJson(Close(-1));
    // With no phase started the status is cancel, both durations are 0 and there are no link
    // members.
    ExpectMembers(block, FinalMembers("cancel", "0", "0", {}, false, false));
    EXPECT_NE(block.ToString().find(R"("install_time_string":"00:00:00")"), std::string::npos);
  }
}

TEST_F(ReportBuildersTest, OnlineClientUserAndCrashBlocks) {
  StatsReport report("u", MakeSetup());
  // The app source shows up only in the client block, as app_from.
  report.SetAppFrom("official");
  ExpectMembers(report.BuildAppJson(),
                {{"data_version", "3001"}, {"uuid", "\"0123456789ABCDEF0123456789ABCDEF\""}, {"option", "\"opt\""},
                 {"source", "\"src\""}, {"system_type", "\"x64\""}, {"localtime", "*"},
                 {"install_status", "\"start\""}, {"install_type", "\"new\""}, {"silent", "\"false\""}});
  // machine_id is the MAC address string of the running machine, in quotes.
  const std::string mac = "\"" + GetMacAddressString() + "\"";
  // With the last argument false the type reads "x86"; the language comes from the source fixed in
  // SetUp.
  ExpectMembers(report.BuildClientJson("lumenix", "2.1.0", "Lumenix", "client", false),
                {{"language", "\"ENU\""}, {"system_version", "\"" + GetOsShortName() + "\""}, {"id", "\"lumenix\""},
                 {"type", "\"x86\""}, {"version", "\"2.1.0\""}, {"client_id", "\"client\""},
                 {"app_name", "\"Lumenix\""}, {"app_from", "\"official\""}, {"machine_id", mac}});
  // Empty mail and token come through as empty strings.
  ExpectMembers(report.BuildUserJson("", ""), {{"machine_id", mac}, {"mail", "\"\""}, {"token_id", "\"\""}});
  ExpectMembers(report.BuildCrashJson("", "7"), {{"data_version", "3001"}, {"machine_id", "*"}, {"language", "\"ENU\""},
                                                 {"uuid", "\"0000\""}, {"id", "\"7\""}, {"install_status", "\"crash\""}});
}

TEST_F(ReportBuildersTest, DocumentFrameAndUserInformation) {
  // Fixed blocks let each composed document be compared whole, as text.
  CJsonDocument user(R"({"machine_id":"m","mail":"","token_id":""})");
  CJsonDocument client(R"({"language":"ENU"})");
  CJsonDocument block(R"({"data_version":3001})");
  // A user-information text that is an object becomes the document's base: its own members come
  // first, then app and install, and no user_info is added.
  const struct {
    const char* userInfo;
    const char* document;
  } cases[] = {
      {"", R"({"user_info":{"machine_id":"m","mail":"","token_id":""},"app":{"language":"ENU","install_way":"online"},)"
           R"("install":{"data_version":3001}})"},
      {R"({"User_Info":{"mail":"a@b"},"res":1})",
       R"({"User_Info":{"mail":"a@b"},"res":1,"app":{"language":"ENU","install_way":"online"},)"
       R"("install":{"data_version":3001}})"},
      // Texts that are not objects start an empty object, so the report keeps its data.
      {"null", R"({"user_info":{"machine_id":"m","mail":"","token_id":""},"app":{"language":"ENU","install_way":"online"},)"
               R"("install":{"data_version":3001}})"},
      {"[1,2]", R"({"user_info":{"machine_id":"m","mail":"","token_id":""},"app":{"language":"ENU","install_way":"online"},)"
                R"("install":{"data_version":3001}})"},
      {"{broken", R"({"user_info":{"machine_id":"m","mail":"","token_id":""},"app":{"language":"ENU","install_way":"online"},)"
                  R"("install":{"data_version":3001}})"},
  };
  // Each case passes "online", added to the app block as install_way; the client block keeps no
  // such member between cases, since each output shows install_way once and the nullptr case none.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.userInfo);
    EXPECT_EQ(ComposeStatsDocument(c.userInfo, user, client, "online", "install", block).ToString(), c.document);
  }
  // The crash report's client block has no "install_way".
  EXPECT_EQ(ComposeStatsDocument("", user, client, nullptr, "install", block).ToString(),
            R"({"user_info":{"machine_id":"m","mail":"","token_id":""},"app":{"language":"ENU"},)"
            R"("install":{"data_version":3001}})");
}

TEST_F(ReportBuildersTest, OfflineBlocks) {
  // With true, the result block holds the install members such as options and shellexe_return; the
  // report built with false below gives the uninstall members.
  OfflineStatsReport install("u", true, MakeSetup());
  install.SetStart();
  // The last option, 3, comes back as shellexe_return.
  install.SetOptions(true, false, true, false, false, true, false, 3);
  // A failed result with code 5 and text "bad" gives status "failed" and reason "5 - bad";
  // SetStart ran with now_ still 0, so install_second is 0.
  install.SetResult({false, 5, "bad", false});
  EXPECT_EQ(install.GetStatus(), "failed");
  ExpectMembers(install.BuildStartJson(),
                {{"data_version", "3001"}, {"uuid", "*"}, {"option", "\"opt\""}, {"source", "\"src\""},
                 {"system_type", "\"x64\""}, {"localtime", "*"}, {"install_status", "\"start\""},
                 {"install_type", "\"new\""}});
  ExpectMembers(install.BuildResultJson(),
                {{"data_version", "3001"}, {"uuid", "*"}, {"version", "\"2.1.0\""}, {"system_language", "*"},
                 {"system_type", "\"x64\""}, {"localtime", "*"}, {"install_status", "\"failed\""},
                 {"use_cookies_token", "\"false\""}, {"option", "\"opt\""}, {"source", "\"src\""},
                 {"auto_install", "\"true\""}, {"run_app", "\"false\""}, {"silent", "\"false\""},
                 {"shellexe_return", "3"}, {"auto_run_app", "\"true\""}, {"change_install_path", "\"false\""},
                 {"add_plan", "\"true\""}, {"create_desktop", "\"false\""}, {"show_thankyou", "\"false\""},
                 {"detail_failure_reason", "\"5 - bad\""}, {"install_second", "0"},
                 {"install_time_string", "\"00:00:00\""}, {"install_last_error", "\"bad\""}});

  OfflineStatsReport uninstall("u", false, MakeSetup());
  // This uninstall information gives the status cancel and carries its text as uninstall_reason.
  uninstall.SetUninstallInfo({false, false, "too slow", "", -1});
  ExpectMembers(uninstall.BuildResultJson(),
                {{"data_version", "3001"}, {"uuid", "*"}, {"version", "*"}, {"system_language", "*"},
                 {"system_type", "*"}, {"localtime", "*"}, {"install_status", "\"cancel\""},
                 {"use_cookies_token", "\"false\""}, {"silent", "\"false\""}, {"full_uninstall", "\"true\""},
                 {"uninstall_reason", "\"too slow\""}, {"install_last_error", "\"\""}});
}

TEST_F(ReportBuildersTest, BackupKibSaturates) {
  StatsReport report("u", MakeSetup());
  now_ = 100;
  report.SetStarted();
  report.SetDownloadStart();
  ReportDownloadInfo info;
  info.downloadSucceeded = true;
  // 1e63 KiB is far past the int32 range; the member comes out as 2147483647, the largest int32
  // value.
  info.backupKiB = 1e63;
  report.SetDownloadResult(info);
  EXPECT_NE(report.BuildInstallJson(Close(-1)).ToString().find(R"("download_bakup_size_kb":2147483647)"),
            std::string::npos);
  // A double of that size prints whole, past the 64 bytes its print buffer starts with.
  CJsonDocument big;
  // Written out in full, 1e63 is a 1 followed by 63 zeros, 64 characters in all.
  ASSERT_TRUE(big.Add("d", 1e63));
  EXPECT_EQ(big.ToString().size(), std::string(R"({"d":})").size() + 64);
}

}  // namespace
