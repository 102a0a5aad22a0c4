/*
 * Runs the statistics reports end to end against local endpoints: a recording statistics endpoint,
 * an HTTPS user-information host with scripted or held answers, and host overrides that route
 * requests to them. Each test starts in a temporary directory holding an install log and a check
 * log, with the cached web token cleared and a short poll interval. It then sends reports and
 * inspects the recorded multipart requests: their parts, the composed JSON document and any zipped
 * logs. The tests cover when user information is fetched, cached and reused, when the cookie token
 * request runs, retries, deadlines that end transfers early, phase durations, and the crash and
 * offline reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/json_document.h"
#include "foundation/machine_id.h"
#include "platform/system.h"
#include "reporting/stats_report.h"
#include "reporting/log_archive.h"
#include "reporting/offline_stats_report.h"
#include "reporting/stats_sender.h"
#include "tests/reporting/report_setup_sample.h"
#include "tests/reporting/web_fixtures.h"
#include "tests/support/dropping_port.h"
#include "tests/support/stats_endpoint.h"
#include "tests/support/watchdog.h"

namespace {

// The user-information answer used throughout; its token_id "TOK" is what reports and the token
// cache are expected to carry.
const char kProfileAnswer[] = "{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"TOK\",\"email\":\"\"}}}";

// Holds the user-information host's answers until the test opens them, and tells when a
// request has come in.
class HeldAnswers {
 public:
  // Opening on destruction releases any handler thread still blocked in Hold, so a test that ends
  // early does not leave the endpoint waiting.
  ~HeldAnswers() { Open(); }
  // Runs on the endpoint's handler thread for each user-information request. It counts the arrival
  // and wakes WaitForArrival, then blocks until Open, so the test decides when the fetch ends.
  ScriptedReply Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    return ScriptedReply::Body(kProfileAnswer);
  }
  // Returns once at least one request has reached Hold, so the caller knows a fetch is under way.
  void WaitForArrival() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return arrived_ > 0; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Requests that have reached Hold; only ever compared with zero.
  int arrived_ = 0;
  // Once set it stays set, so every later request is answered at once.
  bool open_ = false;
};

class ReportSendingTest : public ::testing::Test {
 protected:
  // hosts_ is built in the initializer list from profile_, which is declared before it and so
  // already constructed; reordering the members would break this. Clearing the process-wide token
  // cache keeps a token cached by an earlier test from leaking in.
  ReportSendingTest() : hosts_(MakeHosts()) {
    SetCachedWebToken("");
    // A short poll keeps waits for user information fast; the destructor restores 200.
    SetUserInfoPollMs(5);
    std::filesystem::create_directories(dir_ / "tmp");
    std::filesystem::create_directories(dir_ / "Documents/Tarvex/Lumenix");
    logPath_ = dir_ / "Documents/Tarvex/Lumenix/install.log";
    // These are the logs a failed report zips, in the order check log, then install log.
    WriteFileBytes(logPath_, "the install log\n");
    WriteFileBytes(dir_ / "tmp/lxcheck.log", "the check log\n");
    // By default every fetch gets kProfileAnswer; tests replace this with closing replies or a
    // handler.
    profile_.SetDefaultReply(ScriptedReply::Body(kProfileAnswer));
  }
  ~ReportSendingTest() override { SetUserInfoPollMs(200); }

  WebApiHosts MakeHosts() {
    WebApiHosts hosts = WebApiHosts::Deployment();
    hosts.userInfo = profile_.Host();
    return hosts;
  }

  ReportSetupInfo MakeSetup() {
    ReportSetupInfo setup = SampleReportSetup(
        {.version = "1.0.6.0", .logPath = logPath_, .clientId = "CID", .productName = "Lumenix", .installType = "new"});
    setup.appId = "LX100";
    return setup;
  }

  std::string StatsUrl() const { return stats_.Url("/api/client_json_post/"); }

  void SetDebugSwitch(bool on) {
    // Set to 1, the switch makes the cookie token request run despite a cached token and attaches
    // logs to a successful report, keeping the archive.
    WriteFileBytes(dir_ / "Documents/TarvexDebugConfig.ini",
                   std::string("[root]\ntest_token_from_cookies=") + (on ? "1" : "0") + "\n");
  }

  TempWorkingDir dir_;
  StatsEndpoint profile_{StatsEndpoint::Scheme::kHttps};
  StatsEndpoint stats_;
  // Routes the web API hosts for the fixture's lifetime, with user information going to profile_.
  HostsScope hosts_;
  // Scopes the temporary directory to dir_/tmp, where the check log is written.
  TempDirScope tmp_{dir_ / "tmp"};
  std::string logPath_;
};

}  // namespace

TEST_F(ReportSendingTest, FetchStoresTheIdentityAndMarksTheFetch) {
  StatsReport report(StatsUrl(), MakeSetup());
  EXPECT_FALSE(report.GetSenderFields().userInfoFetched);
  // Fetching records the domain, client id, app id and 64-bit flag in the sender fields and caches
  // the token process-wide.
  std::string text = report.FetchUserInfo("tarvex.example", "CID", "LX100", true);
  EXPECT_EQ(CJsonDocument(text)["user_info"]("token_id"), "TOK");
  StatsSenderFields sender = report.GetSenderFields();
  EXPECT_TRUE(sender.userInfoFetched);
  EXPECT_EQ(sender.domain, "tarvex.example");
  EXPECT_EQ(sender.clientId, "CID");
  EXPECT_EQ(sender.appId, "LX100");
  EXPECT_TRUE(sender.productIs64Bit);
  EXPECT_EQ(GetCachedWebToken(), "TOK");
  // The fetch body carries the machine's MAC address string as machine_id.
  CJsonDocument request(profile_.Requests().at(0).body);
  EXPECT_EQ(request("machine_id"), GetMacAddressString());
  EXPECT_EQ(request("domain"), "tarvex.example");
  EXPECT_EQ(request("app_id"), "LX100");
  // After the fetch, the upload makes exactly one request to the statistics endpoint.
  EXPECT_TRUE(report.UploadReport(StatsUrl(), "client_install", "{}", "", ""));
  EXPECT_EQ(stats_.RequestCount(), 1u);
}

TEST_F(ReportSendingTest, CookieRequestWaitsForTheFetchAndRunsOnlyWithoutACachedToken) {
  StatsReport report(StatsUrl(), MakeSetup());
  // The cookie request blocks on another thread until the fetch has run; with a token then cached
  // it does not run and returns 0.
  std::thread check([&] { EXPECT_EQ(report.GetTokenFromCookies("/opt/Lumenix/"), 0); });
  // 30 ms gives the thread time to reach its wait before the fetch starts.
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
  // A host that closes the connection leaves no token, so the new report's cookie request runs.
  profile_.SetDefaultReply(ScriptedReply::Close());
  fresh.FetchUserInfo("tarvex.example", "CID", "LX100", true);  // no token
  EXPECT_EQ(fresh.GetTokenFromCookies("/opt/Lumenix/"), 0);
  EXPECT_TRUE(fresh.GetSenderFields().cookieTokenUsed);
}

TEST_F(ReportSendingTest, OnlineReportCarriesTheUserInfoAndNoFile) {
  StatsReport report(StatsUrl(), MakeSetup());
  report.SetAppFrom("official");
  // SendOnline fetches the user information first, once, then posts the document.
  ASSERT_TRUE(report.SendOnline());
  ASSERT_EQ(stats_.RequestCount(), 1u);
  const RecordedRequest request = stats_.Requests()[0];
  // The index goes both in the query string and in the first part; an online report attaches no
  // file.
  EXPECT_EQ(request.target, "/api/client_json_post/?index=client_install");
  EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "json_data"}));
  EXPECT_EQ(request.Part("index")->data, "client_install");
  CJsonDocument document(request.Part("json_data")->data);
  EXPECT_EQ(document["user_info"]("token_id"), "TOK");
  EXPECT_EQ(document["app"]("install_way"), "online");
  EXPECT_EQ(document["app"]("app_from"), "official");
  EXPECT_EQ(document["app"]("machine_id"), GetMacAddressString());
  EXPECT_EQ(document["install"]("install_status"), "start");
  EXPECT_EQ(document["install"]("uuid"), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(GetCachedWebToken(), "TOK");
  EXPECT_EQ(profile_.RequestCount(), 1u);
  EXPECT_TRUE(report.GetSenderFields().userInfoFetched);
  // Sending stamps the online time, from which the final report later measures app_run_second.
  EXPECT_NE(report.GetFields().onlineTime, 0);
}

TEST_F(ReportSendingTest, OnlineReportWithoutUserInfoGetsTheUserBlock) {
  // With no user information, the document falls back to the user block.
  profile_.SetDefaultReply(ScriptedReply::Close());
  StatsReport report(StatsUrl(), MakeSetup());
  ASSERT_TRUE(report.SendOnline());
  CJsonDocument document(stats_.Requests().at(0).Part("json_data")->data);
  EXPECT_EQ(document["user_info"]("machine_id"), GetMacAddressString());
  EXPECT_EQ(document["user_info"]("mail"), "");
  EXPECT_EQ(document["user_info"]("token_id"), "");
}

TEST_F(ReportSendingTest, FailedDownloadUploadsTheZippedLogsAndDeletesTheArchive) {
  StatsReport report(StatsUrl(), MakeSetup());
  // An error code without success gives status downLoad_fail, which also becomes the upload type.
  report.SetStarted();
  report.SetDownloadStart();
  ReportDownloadInfo download;
  download.errorCode = 16;
  download.errorName = "DispatchFailError";
  report.SetDownloadResult(download);
  ReportCloseInfo close;
  close.closeWay = "botton";
  ASSERT_TRUE(report.SendInstallResult(close));
  const RecordedRequest request = stats_.Requests().at(0);
  EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "json_data", "upload_type", "upload_file"}));
  EXPECT_EQ(request.Part("upload_type")->data, "downLoad_fail");
  EXPECT_EQ(request.Part("upload_file")->filename, "install.zip");
  // Entries come out in order: the check log from the scoped temporary directory, then the install
  // log.
  auto entries = ReadZipBytes(request.Part("upload_file")->data, dir_ / "check.zip");
  EXPECT_EQ(entries, (ZipEntries{{"lxcheck.log", "the check log\n"}, {"install.log", "the install log\n"}}));
  CJsonDocument document(request.Part("json_data")->data);
  EXPECT_EQ(document["install"]("install_status"), "downLoad_fail");
  EXPECT_EQ(document["install"]("close_way"), "botton");
  // The zip is written beside the install log and removed after the upload unless the debug switch
  // is on.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Documents/Tarvex/Lumenix/install.zip"));
  EXPECT_EQ(profile_.RequestCount(), 1u);  // no user information yet: fetched now
}

TEST_F(ReportSendingTest, CancelledInstallSendsNoFileAndRetriesUntilConfirmed) {
  // Retry tuning for this test only, reset to defaults right after the send.
  SetReportRetryTuning({10, 1});
  // Two unconfirmed answers come first, a res of false and a status 500, so the third request is
  // the one confirmed.
  stats_.QueueReply(ScriptedReply::Body("{\"result\":{\"res\":false}}"));
  stats_.QueueReply(ScriptedReply::Status(500));
  StatsReport report(StatsUrl(), MakeSetup());
  ReportCloseInfo close;
  EXPECT_TRUE(SendWithRetries([&] { return report.SendInstallResult(close); }));
  SetReportRetryTuning({});
  auto requests = stats_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "json_data"}));
    // With no phase started, every try reports cancel and carries no file.
    EXPECT_EQ(CJsonDocument(request.Part("json_data")->data)["install"]("install_status"), "cancel");
  }
  EXPECT_EQ(profile_.RequestCount(), 1u);  // fetched once, then kept
}

// A user-information fetch that fails is not made again, neither by the online report's
// next tries nor by the final report's: each would wait for the unreachable host once more.
TEST_F(ReportSendingTest, FailedUserInformationFetchIsNotRepeated) {
  profile_.SetDefaultReply(ScriptedReply::Close());
  StatsReport report(StatsUrl(), MakeSetup());
  // A failed fetch still marks the user information as fetched, so neither later online sends nor
  // final sends ask the host again.
  ASSERT_TRUE(report.SendOnline());
  const size_t oneFetch = profile_.RequestCount();
  ASSERT_GT(oneFetch, 0u);
  EXPECT_TRUE(report.GetSenderFields().userInfoFetched);
  ASSERT_TRUE(report.SendOnline());
  ASSERT_TRUE(report.SendInstallResult(ReportCloseInfo{}));
  ASSERT_TRUE(report.SendInstallResult(ReportCloseInfo{}));
  EXPECT_EQ(profile_.RequestCount(), oneFetch);
  // Two online and two final reports make four posts.
  EXPECT_EQ(stats_.RequestCount(), 4u);
  CJsonDocument document(stats_.Requests().back().Part("json_data")->data);
  EXPECT_EQ(document["user_info"]("machine_id"), GetMacAddressString());  // the user block stands in
}

// The close report that comes while the online report's fetch is still under way waits for
// that fetch: both reports carry the user's token, and the host is asked once.
TEST_F(ReportSendingTest, ReportWaitsForTheFetchUnderWay) {
  // Fails the test if the threads stay blocked for 60 s.
  Watchdog watchdog(60, "a report waited for a fetch that had ended");
  HeldAnswers held;
  // Every fetch blocks in Hold until the test opens it.
  profile_.SetHandler([&](const RecordedRequest&) { return held.Hold(); });
  StatsReport report(StatsUrl(), MakeSetup());
  std::atomic<bool> online{false}, closed{false}, closeEnded{false};
  std::thread onlineThread([&] { online = report.SendOnline(); });
  // The close report starts only once the online report's fetch has reached the host, so it finds
  // a fetch under way.
  held.WaitForArrival();
  std::thread closeThread([&] {
    closed = report.SendInstallResult(ReportCloseInfo{});
    closeEnded = true;
  });
  // The host answers only once the close report is waiting for it.
  while (report.GetSenderFields().userInfoWaiters == 0 && !closeEnded) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // closeEnded also ends the wait loop above, so a close report that never waits cannot hang it;
  // the expectations below then fail instead.
  held.Open();
  closeThread.join();
  onlineThread.join();
  EXPECT_TRUE(online);
  EXPECT_TRUE(closed);
  auto requests = stats_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    CJsonDocument document(request.Part("json_data")->data);
    SCOPED_TRACE(document["install"]("install_status"));
    EXPECT_EQ(document["user_info"]("token_id"), "TOK");
  }
  // One fetch served both reports.
  EXPECT_EQ(profile_.RequestCount(), 1u);
  EXPECT_EQ(GetCachedWebToken(), "TOK");
  // Each waiter leaves the count once its wait ends.
  EXPECT_EQ(report.GetSenderFields().userInfoWaiters, 0);
}

// A close report whose deadline comes before the fetch under way ends stops waiting in time to
// be sent, without the user information: it reaches the endpoint while the host still holds
// its answer. The deadline may be set before the report waits or while it waits.
TEST_F(ReportSendingTest, ReportGivesUpOnTheFetchUnderWayByItsDeadline) {
  Watchdog watchdog(60, "a report waited past its deadline");
  // Runs both orders: the deadline set before the close report starts, and set once it is counted
  // as a waiter.
  for (const bool setWhileWaiting : {false, true}) {
    SCOPED_TRACE(setWhileWaiting ? "deadline set while the report waits" : "deadline set before");
    // Clears the previous pass's requests so indexes and counts start fresh.
    stats_.ClearRequests();
    profile_.ClearRequests();
    HeldAnswers held;
    profile_.SetHandler([&](const RecordedRequest&) { return held.Hold(); });
    StatsReport report(StatsUrl(), MakeSetup());
    std::thread onlineThread([&] { report.SendOnline(); });
    held.WaitForArrival();
    // Four seconds is far below the 50 s bound below, and the held answer is opened only after
    // that bound.
    const auto setDeadline = [&] { report.SetDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(4)); };
    if (!setWhileWaiting) setDeadline();
    std::atomic<bool> closed{false}, closeEnded{false};
    std::thread closeThread([&] {
      closed = report.SendInstallResult(ReportCloseInfo{});
      closeEnded = true;
    });
    if (setWhileWaiting) {
      while (report.GetSenderFields().userInfoWaiters == 0 && !closeEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      setDeadline();
    }
    // Only a hang bound: the answer is still held, so the report did not wait for it.
    const bool arrived = stats_.WaitForRequests(1, std::chrono::seconds(50));
    // Opening the answer lets the online report's fetch end, so both threads can be joined.
    held.Open();
    closeThread.join();
    onlineThread.join();
    ASSERT_TRUE(arrived);
    EXPECT_TRUE(closed);
    CJsonDocument document(stats_.Requests().at(0).Part("json_data")->data);
    EXPECT_EQ(document["install"]("install_status"), "cancel");
    // The close report was sent while the answer was still held, so it carries no token.
    EXPECT_EQ(document["user_info"]("token_id"), "");
    EXPECT_EQ(document["user_info"]("machine_id"), GetMacAddressString());  // the user block stands in
    EXPECT_EQ(profile_.RequestCount(), 1u);
    // The handler is cleared before held goes out of scope at the end of the pass, so the endpoint
    // never calls into a destroyed object.
    profile_.SetHandler(nullptr);
  }
}

// Towards a host that drops every packet, the report's deadline ends the transfer under way
// when it is set, be it the user-information fetch or the upload, and after it every
// transfer fails at once and the cookie request does not wait for a fetch, whatever their
// own time limits (the upload's here ten minutes).
TEST_F(ReportSendingTest, DeadlineEndsTransfersToAHostThatDropsPackets) {
  // Below the fetch's own limit (three connects of 10 s), so only the deadline can end it in time.
  Watchdog watchdog(20, "a statistics transfer outlived the report's deadline");
  // Connects to this port neither succeed nor fail on their own.
  DroppingPort dropping;
  // Reset to defaults at the end of the test.
  SetStatsUploadTuning({600, 600});
  const std::string droppingUrl = "https://" + dropping.Host() + "/api/client_json_post/";
  for (const bool fetchDrops : {true, false}) {
    SCOPED_TRACE(fetchDrops ? "the fetch hangs" : "the upload hangs");
    WebApiHosts hosts = GetWebApiHosts();
    // In the first pass the fetch goes to the dropping port; in the second the fetch reaches
    // profile_ and only the statistics URL drops.
    if (fetchDrops) hosts.userInfo = dropping.Host();
    HostsScope scope(hosts);
    StatsReport report(droppingUrl, MakeSetup());
    std::atomic<bool> online{true};
    std::thread thread([&] { online = report.SendOnline(); });
    // Waits until the hanging transfer has begun: the fetch's request in the first pass, the
    // finished fetch before the upload in the second.
    while (!(fetchDrops ? report.GetSenderFields().userInfoRequested : report.GetSenderFields().userInfoFetched)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its connect hangs by now
    // A deadline 300 ms away ends the hanging transfer, well inside the watchdog's 20 s and the
    // transfers' own limits.
    report.SetDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
    thread.join();
    EXPECT_FALSE(online);
    // Even a fetch ended by the deadline counts as fetched, so it is not retried.
    EXPECT_TRUE(report.GetSenderFields().userInfoFetched);
    // With the deadline passed, the final report fails at once.
    EXPECT_FALSE(report.SendInstallResult(ReportCloseInfo{}));
  }

  StatsReport idle(StatsUrl(), MakeSetup());  // its fetch never began
  // A deadline already reached before any fetch lets the cookie request return 0 without running
  // or waiting, and nothing is posted.
  idle.SetDeadline(std::chrono::steady_clock::now());
  EXPECT_EQ(idle.GetTokenFromCookies("/opt/Lumenix/"), 0);
  EXPECT_FALSE(idle.GetSenderFields().cookieTokenUsed);
  EXPECT_EQ(stats_.RequestCount(), 0u);
  SetStatsUploadTuning({});
}

// The final report on a machine up for 5894 s: a phase that never started lasted 0 s, not
// the machine's uptime.
TEST_F(ReportSendingTest, PhasesThatNeverStartedLastNoTime) {
  // Ticks in milliseconds, set directly at each step; the source is cleared at the end.
  std::atomic<uint32_t> ticks{0};
  platform::SetTickCountSource([&] { return ticks.load(); });
  // With the end at 5894 s, the run since the online report is 5894 - 5000 = 894 s and the
  // download since 5800 is 94 s; a phase that never started reports 0, not 5894.
  const struct {
    const char* name;
    uint32_t onlineAt, downloadAt;  // seconds; 0: that phase never started
    const char* status;
    int32_t download, install, run;
  } cases[] = {
      {"nothing started", 0, 0, "cancel", 0, 0, 0},
      {"online report only", 5000, 0, "cancel", 0, 0, 894},
      {"download cancelled", 5000, 5800, "donwload_cancel", 94, 0, 894},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StatsReport report(StatsUrl(), MakeSetup());
    if (c.onlineAt) {
      ticks = c.onlineAt * 1000;
      ASSERT_TRUE(report.SendOnline());
    }
    if (c.downloadAt) {
      ticks = c.downloadAt * 1000;
      report.SetStarted();
      report.SetDownloadStart();
    }
    // Every case ends at the same tick, 5894 s of uptime.
    ticks = 5894 * 1000;
    ASSERT_TRUE(report.SendInstallResult(ReportCloseInfo{}));
    CJsonDocument document(stats_.Requests().back().Part("json_data")->data);
    CJsonDocument& install = document["install"];
    EXPECT_EQ(install("install_status"), c.status);
    int32_t download = -1, installSeconds = -1, run = -1;
    EXPECT_TRUE(install.Get("download_second", download));
    EXPECT_TRUE(install.Get("install_second", installSeconds));
    EXPECT_TRUE(install.Get("app_run_second", run));
    EXPECT_EQ(download, c.download);
    EXPECT_EQ(installSeconds, c.install);
    EXPECT_EQ(run, c.run);
  }
  platform::SetTickCountSource({});
}

TEST_F(ReportSendingTest, DebugSwitchAttachesLogsOnSuccessAndKeepsTheArchive) {
  // With the switch on, a successful report also attaches the logs, with upload type success, and
  // keeps the archive.
  SetDebugSwitch(true);
  StatsReport report(StatsUrl(), MakeSetup());
  report.SetStarted();
  ReportDownloadInfo download;
  download.downloadSucceeded = true;
  report.SetDownloadResult(download);
  report.SetInstallStart();
  ReportInstallInfo install;
  install.installSucceeded = true;
  report.SetInstallResult(install);
  ASSERT_TRUE(report.SendInstallResult(ReportCloseInfo{}));
  const RecordedRequest request = stats_.Requests().at(0);
  EXPECT_EQ(request.Part("upload_type")->data, "success");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Documents/Tarvex/Lumenix/install.zip"));
}

TEST_F(ReportSendingTest, LinkedCheckLogIsNeverZipped) {
  WriteFileBytes(dir_ / "secret.txt", "not yours");
  std::filesystem::remove(dir_ / "tmp/lxcheck.log");
  // The check log becomes a symbolic link to another file; the archive leaves it out and holds the
  // install log alone.
  std::filesystem::create_symlink(dir_ / "secret.txt", dir_ / "tmp/lxcheck.log");
  StatsReport report(StatsUrl(), MakeSetup());
  report.SetStarted();
  report.SetDownloadResult(ReportDownloadInfo{});
  ASSERT_TRUE(report.SendInstallResult(ReportCloseInfo{}));
  auto entries = ReadZipBytes(stats_.Requests().at(0).Part("upload_file")->data, dir_ / "check.zip");
  EXPECT_EQ(entries, (ZipEntries{{"install.log", "the install log\n"}}));
}

TEST_F(ReportSendingTest, CrashAndOfflineReports) {
  StatsReport report(StatsUrl(), MakeSetup());
  // Without a statistics URL the crash report is not sent.
  EXPECT_FALSE(report.SendCrashReport("", "U", "", "I"));
  WriteFileBytes(dir_ / "crash.dmp", "dump");
  // The dump's bytes are uploaded unchanged as the file part.
  ASSERT_TRUE(report.SendCrashReport(StatsUrl(), "", dir_ / "crash.dmp", "I"));
  RecordedRequest crash = stats_.Requests().at(0);
  EXPECT_EQ(crash.Part("upload_type")->data, "crash");
  EXPECT_EQ(crash.Part("upload_file")->data, "dump");
  CJsonDocument crashDocument(crash.Part("json_data")->data);
  EXPECT_EQ(crashDocument["install"]("install_status"), "crash");
  // The crash document's app block has no install way.
  EXPECT_EQ(crashDocument["app"]("install_way"), "");

  stats_.ClearRequests();
  // Built with false, the offline report puts its blocks under "uninstall", and its app block
  // reads offline.
  OfflineStatsReport offline(StatsUrl(), false, MakeSetup());
  ASSERT_TRUE(offline.SendStart());
  CJsonDocument start(stats_.Requests().at(0).Part("json_data")->data);
  EXPECT_EQ(start["app"]("install_way"), "offline");
  EXPECT_EQ(start["uninstall"]("install_status"), "start");
  offline.SetStart();
  // A failed result makes the upload type failed, and the zip archive is removed after sending.
  offline.SetResult(OfflineResultInfo{false, 3, "broken", false});
  ASSERT_TRUE(offline.SendResult());
  RecordedRequest result = stats_.Requests().at(1);
  EXPECT_EQ(result.Part("upload_type")->data, "failed");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Documents/Tarvex/Lumenix/install.zip"));
}
