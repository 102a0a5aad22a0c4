/*
 * Tests the objects that gather install statistics: StatsReport copies a setup record and a stats
 * URL, its setters stamp times from a tick source and move state flags, and GetFields returns a
 * snapshot of all of it. The fixture swaps the tick source for the atomic g_ticks and forces the
 * system language id, so each test chooses the stamped times and the language name; TearDown puts
 * both back. Further tests pin the key vocabulary, the switch-reason text, the backup flags,
 * concurrent access and the offline report.
 */
#include "reporting/stats_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "reporting/offline_stats_report.h"
#include "reporting/stats_keys.h"
#include "tests/reporting/report_setup_sample.h"

namespace {

// Millisecond tick count returned by the fixture's tick source; tests set it just before a setter
// to choose the time stamped.
std::atomic<uint32_t> g_ticks{0};

class StatsReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickCountSource([] { return g_ticks.load(); });
    // 0x0407 makes the system language "German" unless a test sets another id.
    platform::SetSystemDefaultLangIDOverride(0x0407);
  }
  void TearDown() override {
    platform::SetTickCountSource({});
    platform::SetSystemDefaultLangIDOverride(0);
  }
  // silent is set on top of the shared sample so the tests can see StatsReport copy it while
  // OfflineStatsReport ignores it.
  static ReportSetupInfo SampleSetup() {
    ReportSetupInfo s = SampleReportSetup({.version = "1234",
                                           .logPath = "/home/u/Documents/Tarvex/Lumenix/Log/install.log",
                                           .clientId = "90",
                                           .productName = "Tarvex Lumenix",
                                           .installType = "reinstall"});
    s.silent = true;
    return s;
  }
};

TEST(StatsKeys, VocabularyIsExactlyTheWireNames) {
  const char* expected =
      "client_install language system_version id type version client_id app_name install_way machine_id "
      "token_id mail use_cookies_token use_cookies_token_error close_way install_type data_version uuid "
      "source option system_type system_language install_status install_step localtime download_last_error "
      "install_last_error backup_download show_thankyou download_second download_time_string progress_rate "
      "speed average_speed speed_string average_speed_string install_second install_time_string "
      "app_run_second app_runtime_string auto_install run_app auto_run_app silent shellexe_return "
      "change_install_path add_plan create_desktop curl_error last_fail_link repair_link "
      "download_bakup_size_kb repair_use_bakup fail_use_bakup timeout_use_bakup success_use_bakup "
      "all_url_info used_url_info all_url_info_str used_url_info_str full_uninstall detail_failure_reason "
      "uninstall_detail_reason uninstall_reason app_from";
  std::string joined;
  std::set<std::string> unique;
  // Joining kAll with single spaces pins both the names and their order; the set catches
  // duplicates that the count alone would miss.
  for (const char* key : statskey::kAll) {
    if (!joined.empty()) joined += ' ';
    joined += key;
    unique.insert(key);
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(statskey::kCount, 65u);
  EXPECT_EQ(unique.size(), 65u);
  EXPECT_STREQ(statskey::kDownloadBakupSizeKb, "download_bakup_size_kb");
  EXPECT_STREQ(statskey::kBackupDownload, "backup_download");
}

TEST_F(StatsReportTest, ConstructorCopiesTheSetupAndStartsClear) {
  StatsReport report("https://api.tarvex.example/api/client_json_post/", SampleSetup());
  const StatsReportFields f = report.GetFields();
  EXPECT_EQ(f.statsUrl, "https://api.tarvex.example/api/client_json_post/");
  EXPECT_EQ(f.uuid, "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(f.appId, "lumenix");
  EXPECT_EQ(f.option, "opt");
  EXPECT_EQ(f.source, "src");
  EXPECT_EQ(f.version, "1234");
  EXPECT_EQ(f.logPath, "/home/u/Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_EQ(f.domain, "tarvex.example");
  EXPECT_EQ(f.clientId, "90");
  EXPECT_EQ(f.productName, "Tarvex Lumenix");
  EXPECT_EQ(f.installType, "reinstall");
  EXPECT_TRUE(f.productIs64Bit && f.systemIs64Bit && f.silent);
  EXPECT_EQ(f.systemLanguage, "German");
  EXPECT_FALSE(f.started || f.installing || f.downloadFinished || f.downloadSucceeded || f.installSucceeded ||
               f.backupInUse || f.thankYouShown || f.backupForRepair || f.backupAfterFailure ||
               f.backupAfterTimeout || f.backupAsNewRange);
  // OR-ing the six times gives zero only if each of them is zero.
  EXPECT_EQ(f.onlineTime | f.closeTime | f.downloadStart | f.downloadEnd | f.installStart | f.installEnd, 0);
  EXPECT_EQ(f.backupKiB, 0.0);
  EXPECT_TRUE(f.userInfoText.empty() && f.allLinks.empty() && f.extraTexts.empty());

  // The sender fields start empty even though the setup record has a domain, client id and app id;
  // SetAppFrom is the only setter shown filling one.
  const StatsSenderFields s = report.GetSenderFields();
  EXPECT_TRUE(s.domain.empty() && s.clientId.empty() && s.appId.empty() && s.appFrom.empty());
  EXPECT_FALSE(s.userInfoFetched || s.cookieTokenUsed || s.productIs64Bit);
  report.SetAppFrom("official");
  EXPECT_EQ(report.GetSenderFields().appFrom, "official");

  // A default-built report reads no system language, so the name stays empty.
  StatsReport empty;
  EXPECT_TRUE(empty.GetFields().systemLanguage.empty());
}

TEST_F(StatsReportTest, SystemLanguageFollowsTheSystemLanguageId) {
  const struct {
    uint16_t langId;
    const char* name;
  } cases[] = {{0x0409, "English"}, {0x0411, "Japanese"}, {0x0804, "Chinese (Simplified)"},
               {0x0419, "Russian"}, {0x041D, "Swedish"},  {0x0412, "Korean"}};
  for (const auto& c : cases) {
    platform::SetSystemDefaultLangIDOverride(c.langId);
    EXPECT_EQ(StatsReport("", SampleSetup()).GetFields().systemLanguage, c.name);
    // For each case the name read from the system stays within 31 characters.
    EXPECT_LE(ReadStatsSystemLanguage().size(), 31u);
  }
}

TEST_F(StatsReportTest, SettersStampTicksAndMoveTheFlags) {
  StatsReport report("u", SampleSetup());
  report.SetStarted();
  // Times are whole seconds cut from the millisecond tick: 5999 gives 5, 30500 gives 30, and
  // 0xFFFFFFFF gives 4294967.
  g_ticks = 5999;
  report.SetDownloadStart();
  report.SetProgress(42, 100000, 80000, true);
  StatsReportFields f = report.GetFields();
  EXPECT_TRUE(f.started);
  EXPECT_EQ(f.downloadStart, 5);
  EXPECT_FALSE(f.downloadFinished);
  EXPECT_EQ(f.progressRate, 42);
  EXPECT_EQ(f.speed, 100000);
  EXPECT_EQ(f.averageSpeed, 80000);
  EXPECT_TRUE(f.backupInUse);

  ReportDownloadInfo download;
  // The two lists differ in switch reasons and downloaded KiB, so the checks below show each list
  // is kept as given and not merged.
  download.allLinks = {ReportUrlEntry{"http://a/x", true, 12, "a", true, true, 100, 100, 0, ""}};
  download.usedLinks = {ReportUrlEntry{"http://a/x", true, 12, "a", true, true, 100, 100, 64, "repair,"}};
  download.backupKiB = 12.5;
  download.downloadSucceeded = false;
  download.errorCode = 7;
  download.errorName = "stall";
  download.curlResult = 28;
  download.lastFailedLink = "http://a/x";
  download.repairLink = "http://b/x";
  download.backupForRepair = true;
  download.backupAsNewRange = true;
  g_ticks = 0xFFFFFFFFu;  // the tick count's last second before it wraps
  report.SetDownloadResult(download);
  f = report.GetFields();
  EXPECT_EQ(f.downloadEnd, 4294967);
  EXPECT_TRUE(f.downloadFinished);
  EXPECT_FALSE(f.downloadSucceeded);
  EXPECT_EQ(f.downloadErrorCode, 7);
  EXPECT_EQ(f.downloadErrorName, "stall");
  EXPECT_EQ(f.curlResult, 28);
  EXPECT_EQ(f.lastFailedLink, "http://a/x");
  EXPECT_EQ(f.repairLink, "http://b/x");
  ASSERT_EQ(f.usedLinks.size(), 1u);
  EXPECT_EQ(f.usedLinks[0].downloadedKiB, 64);
  EXPECT_EQ(f.allLinks[0].switchReasons, "");
  EXPECT_EQ(f.backupKiB, 12.5);
  EXPECT_TRUE(f.backupForRepair && f.backupAsNewRange);
  EXPECT_FALSE(f.backupAfterFailure || f.backupAfterTimeout);

  // Retry: the next run overwrites the download fields.
  g_ticks = 20000;
  // A new download start clears downloadFinished; the second result then replaces the success flag
  // and the end time, 20000 giving 20.
  report.SetDownloadStart();
  EXPECT_FALSE(report.GetFields().downloadFinished);
  download.downloadSucceeded = true;
  download.errorCode = 0;
  report.SetDownloadResult(download);

  g_ticks = 30500;
  report.SetInstallStart();
  f = report.GetFields();
  EXPECT_TRUE(f.installing);
  EXPECT_EQ(f.installStart, 30);
  EXPECT_TRUE(f.downloadSucceeded);
  EXPECT_EQ(f.downloadEnd, 20);

  g_ticks = 41000;
  // Read as success, error code, error text and thank-you shown; storing the result also clears
  // installing.
  report.SetInstallResult({false, -3, "unpack failed", true});
  f = report.GetFields();
  EXPECT_FALSE(f.installing);
  EXPECT_EQ(f.installEnd, 41);
  EXPECT_FALSE(f.installSucceeded);
  EXPECT_EQ(f.installErrorCode, -3);
  EXPECT_EQ(f.installErrorText, "unpack failed");
  EXPECT_TRUE(f.thankYouShown);
}

TEST_F(StatsReportTest, ExtraMembersKeepTheirFirstValue) {
  StatsReport report("u", SampleSetup());
  // A repeated key is ignored rather than overwritten, for texts and numbers alike.
  report.SetExtraText("k", "first");
  report.SetExtraText("k", "second");
  report.SetExtraNumber("n", 1);
  report.SetExtraNumber("n", 2);
  report.SetExtraNumber("m", 3);
  const StatsReportFields f = report.GetFields();
  EXPECT_EQ(f.extraTexts.at("k"), "first");
  EXPECT_EQ(f.extraNumbers.at("n"), 1);
  EXPECT_EQ(f.extraNumbers.at("m"), 3);
}

TEST_F(StatsReportTest, ConcurrentSettersAndReadersSeeWholeUpdates) {
  StatsReport report("u", SampleSetup());
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Each writer puts values that depend on each other into one call, so the reader can spot a
  // snapshot mixing two calls: the painter keeps rate, speed and average equal with backupInUse on
  // odd values, and the installer ties the error name length to code % 50 and the link count to
  // code % 5.
  std::thread painter([&] {
    for (int i = 0; i < 20000; ++i) report.SetProgress(i, i, i, i % 2 == 1);
  });
  std::thread installer([&] {
    for (int i = 0; i < 2000; ++i) {
      ReportDownloadInfo info;
      info.errorCode = i;
      info.errorName = std::string(static_cast<size_t>(i % 50), 'e');
      info.usedLinks.resize(static_cast<size_t>(i % 5));
      info.downloadSucceeded = (i % 2) == 0;
      report.SetDownloadResult(std::move(info));
      // Extra numbers keep their first value, so k9 holds 9 from i = 9 and the later 19, 29 and
      // onward are dropped, leaving ten keys.
      report.SetExtraNumber("k" + std::to_string(i % 10), i);
    }
  });
  std::thread reader([&] {
    while (!stop) {
      const StatsReportFields f = report.GetFields();
      if (f.progressRate != f.speed || f.speed != f.averageSpeed || f.backupInUse != (f.progressRate % 2 == 1)) ++torn;
      if (f.downloadErrorName.size() != static_cast<size_t>(f.downloadErrorCode % 50)) ++torn;
      if (f.usedLinks.size() != static_cast<size_t>(f.downloadErrorCode % 5)) ++torn;
    }
  });
  painter.join();
  installer.join();
  // stop is set only after both writers have joined, so the reader checks through the whole run.
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  const StatsReportFields f = report.GetFields();
  EXPECT_EQ(f.progressRate, 19999);
  EXPECT_EQ(f.downloadErrorCode, 1999);
  EXPECT_EQ(f.extraNumbers.size(), 10u);
  EXPECT_EQ(f.extraNumbers.at("k9"), 9);
}

TEST(ReportRecords, SwitchReasonsAndBackupFlags) {
  const struct {
    std::vector<int32_t> reasons;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{0}, "repair,"},
      {{1, 2, 3}, "timeOut,fail,success_new,"},
      {{2, 2, 0, 2, 0}, "fail,repair,"},
      {{7, -1, 3}, "success_new,"},
  };
  // Each known code adds its name and a comma once, in first-seen order: {2, 2, 0, 2, 0} gives
  // "fail,repair,", and codes outside 0 to 3, such as 7 and -1, add nothing.
  for (const auto& c : cases) EXPECT_EQ(BuildSwitchReasons(c.reasons), c.text);

  ReportDownloadInfo info;
  // Codes 0 to 3 set the repair, timeout, failure and new-range flags; flags set by earlier calls
  // stay set as later calls add more.
  MarkBackupUse(info, 0);
  EXPECT_TRUE(info.backupForRepair);
  EXPECT_FALSE(info.backupAfterTimeout || info.backupAfterFailure || info.backupAsNewRange);
  MarkBackupUse(info, 1);
  EXPECT_TRUE(info.backupAfterTimeout);
  MarkBackupUse(info, 2);
  EXPECT_TRUE(info.backupAfterFailure);
  EXPECT_FALSE(info.backupAsNewRange);
  MarkBackupUse(info, 3);
  MarkBackupUse(info, 9);
  EXPECT_TRUE(info.backupAsNewRange);
}

TEST_F(StatsReportTest, OfflineReportDefaultsAndSetters) {
  ReportSetupInfo setup = SampleSetup();
  // The second argument false clears installMode, which a default-built report has set.
  OfflineStatsReport report("url", false, setup);
  OfflineStatsFields f = report.GetFields();
  EXPECT_EQ(f.statsUrl, "url");
  EXPECT_FALSE(f.installMode);
  EXPECT_EQ(f.uuid, setup.uuid);
  EXPECT_EQ(f.installType, "reinstall");
  EXPECT_EQ(f.systemLanguage, "German");
  EXPECT_FALSE(f.silent);  // the setup record's flag is ignored
  EXPECT_TRUE(f.addPlan && f.createDesktop && f.autoInstall && f.autoRunApp && f.keep);
  EXPECT_FALSE(f.runApp || f.changeInstallPath || f.succeeded || f.thankYouShown || f.started);
  EXPECT_EQ(f.shellexeReturn, -1);
  EXPECT_EQ(f.errorCode, 0);

  OfflineStatsReport plain;
  EXPECT_TRUE(plain.GetFields().installMode);
  EXPECT_TRUE(plain.GetFields().uuid.empty());
  EXPECT_TRUE(plain.GetFields().keep);

  g_ticks = 3000;
  report.SetStart();
  g_ticks = 9000;
  report.SetResult({true, 0, "", true});
  report.SetOptions(false, false, false, true, true, false, true, 42);
  f = report.GetFields();
  EXPECT_TRUE(f.started);
  EXPECT_EQ(f.startTime, 3);
  EXPECT_EQ(f.endTime, 9);
  EXPECT_TRUE(f.succeeded && f.thankYouShown);
  EXPECT_FALSE(f.addPlan || f.createDesktop || f.autoInstall || f.autoRunApp);
  EXPECT_TRUE(f.runApp && f.changeInstallPath && f.silent);
  EXPECT_EQ(f.shellexeReturn, 42);

  // After this call keep and silent are false and shellexeReturn is 0, replacing the 42 set above.
  report.SetUninstallInfo({false, false, "It's difficult to use.", "menus", 0});
  f = report.GetFields();
  EXPECT_FALSE(f.keep);
  EXPECT_FALSE(f.silent);
  EXPECT_EQ(f.uninstallReason, "It's difficult to use.");
  EXPECT_EQ(f.uninstallDetailReason, "menus");
  EXPECT_EQ(f.shellexeReturn, 0);
}

}  // namespace
