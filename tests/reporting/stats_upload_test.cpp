/*
 * Tests the stats upload path: the reply check, the multipart form UploadStatsReport posts,
 * transport failures, the retry loop, the email record post and the log archive name. Each test
 * talks to a local StatsEndpoint that records requests and plays scripted replies. Tests that
 * shorten limits or pauses hold a TuningScope, so the global tunings are written back when the
 * test ends, even after a failed assertion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "reporting/stats_sender.h"
#include "tests/support/stats_endpoint.h"
#include "tests/support/temp_home.h"

namespace {

const char kStatsPath[] = "/api/client_json_post/";

// Copies both global tunings when created and writes them back when destroyed.
struct TuningScope {
  StatsUploadTuning upload = GetStatsUploadTuning();
  ReportRetryTuning retry = GetReportRetryTuning();
  ~TuningScope() {
    SetStatsUploadTuning(upload);
    SetReportRetryTuning(retry);
  }
};

}  // namespace

TEST(StatsUpload, ReplyCountsOnlyWhenResultResIsTrue) {
  struct Case {
    const char* reply;
    bool confirmed;
  } cases[] = {
      {"{\"result\":{\"res\":true}}", true},
      {"{\"code\":0,\"result\":{\"msg\":\"ok\",\"res\":true}}", true},
      {"{\"result\":{\"res\":false}}", false},
      {"{\"result\":{}}", false},
      {"{\"res\":true}", false},
      {"{\"result\":{\"res\":\"true\"}}", false},
      {"{\"result\":{\"res\":1}}", false},
      {"{\"result\":[true]}", false},
      {"{\"result\":\"res\"}", false},
      {"[{\"result\":{\"res\":true}}]", false},
      {"not json", false},
      {"", false},
  };
  StatsEndpoint endpoint;
  // Each reply is checked both directly and through a real upload: only a top-level object whose
  // result object has res as the boolean true counts; a string, a number, an array or an outer
  // array all fail.
  for (const Case& c : cases) {
    EXPECT_EQ(IsConfirmedStatsReply(c.reply), c.confirmed) << c.reply;
    endpoint.SetDefaultReply(ScriptedReply::Body(c.reply));
    EXPECT_EQ(UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{}", "", ""), c.confirmed) << c.reply;
  }
}

TEST(StatsUpload, FormWithoutFileHasIndexAndJsonOnly) {
  StatsEndpoint endpoint;
  // An upload type without an existing file sends no file parts.
  for (std::string file : {std::string(), std::string("/nonexistent/install.zip")}) {
    endpoint.ClearRequests();
    ASSERT_TRUE(UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{\"a\":\"b\"}", "downLoad_fail", file));
    auto requests = endpoint.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/client_json_post/?index=client_install");
    EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "json_data"}));
    EXPECT_EQ(request.Part("index")->data, "client_install");
    EXPECT_EQ(request.Part("json_data")->data, "{\"a\":\"b\"}");
    EXPECT_EQ(request.Header("User-Agent"), "");  // none is set
  }
}

TEST(StatsUpload, FormWithFileAddsTypeAndFileInOrder) {
  TempHome home;
  std::string zip(3000, '\0');
  // The i * 7 pattern includes zero and high bytes, so the check shows the file goes out unchanged
  // as binary.
  for (size_t i = 0; i < zip.size(); ++i) zip[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFileBytes(home / "install.zip", zip));
  StatsEndpoint endpoint(StatsEndpoint::Scheme::kHttps);  // unchecked TLS
  ASSERT_TRUE(UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{}", "install_fail", home / "install.zip"));
  const RecordedRequest request = endpoint.Requests().at(0);
  EXPECT_TRUE(request.tls);
  EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "json_data", "upload_type", "upload_file"}));
  EXPECT_EQ(request.Part("upload_type")->data, "install_fail");
  EXPECT_EQ(request.Part("upload_file")->filename, "install.zip");
  EXPECT_EQ(request.Part("upload_file")->data, zip);
}

TEST(StatsUpload, TransportFailuresAreFailures) {
  TuningScope scope;
  // The shortened limits let the 4000 ms delay below end as a failure without a long wait.
  SetStatsUploadTuning({1, 1});
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Close());
  EXPECT_FALSE(UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{}", "", ""));
  endpoint.SetDefaultReply(ScriptedReply::Delay(4000));  // stalls past the shortened limit
  EXPECT_FALSE(UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{}", "", ""));
  // A loopback address on port 1 fails at the transport as well, with no endpoint involved.
  EXPECT_FALSE(UploadStatsReport("http://127.0.0.1:1/api/", "client_install", "{}", "", ""));
}

TEST(StatsUpload, RetriesTenTimesThenGivesUpAndStopsAtFirstSuccess) {
  TuningScope scope;
  EXPECT_EQ(GetReportRetryTuning().tries, 10);
  EXPECT_EQ(GetReportRetryTuning().pauseMs, 500);
  // At the real values: ten tries, 500 ms apart.
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Body("{\"result\":{\"res\":false}}"));
  auto send = [&] { return UploadStatsReport(endpoint.Url(kStatsPath), "client_install", "{}", "", ""); };
  // With every reply unconfirmed, all ten tries are made before giving up.
  EXPECT_FALSE(SendWithRetries(send));
  EXPECT_EQ(endpoint.RequestCount(), 10u);

  endpoint.ClearRequests();
  SetReportRetryTuning({10, 5});
  // A 503 and a closed connection each fail, so the third try succeeds and the loop stops there:
  // three requests in all.
  endpoint.QueueReply(ScriptedReply::Status(503));
  endpoint.QueueReply(ScriptedReply::Close());
  endpoint.SetDefaultReply(ScriptedReply::Confirmed());
  EXPECT_TRUE(SendWithRetries(send));
  EXPECT_EQ(endpoint.RequestCount(), 3u);
}

TEST(StatsUpload, EmailRecordPostsOneJsonPart) {
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Body("anything", 500));
  std::string reply;
  // Any completed transfer counts as success, even a 500 reply, and its body is handed back; only
  // the unreachable address below fails.
  ASSERT_TRUE(PostStatsEmailRecord({endpoint.Url("/mail"), "M1", "a@b.c", "tarvex.example"}, reply));
  EXPECT_EQ(reply, "anything");
  const RecordedRequest request = endpoint.Requests().at(0);
  EXPECT_EQ(request.PartNames(), std::vector<std::string>{"json_data"});
  EXPECT_EQ(request.Part("json_data")->data, "{\"machine_id\":\"M1\",\"email\":\"a@b.c\",\"domain\":\"tarvex.example\"}");
  EXPECT_FALSE(PostStatsEmailRecord({"http://127.0.0.1:1/", "", "", ""}, reply));
}

TEST(StatsUpload, ArchivePathReplacesEveryLogSuffix) {
  EXPECT_EQ(MakeLogArchivePath("/home/u/Documents/Tarvex/Lumenix/install.log"),
            "/home/u/Documents/Tarvex/Lumenix/install.zip");
  // Every ".log" in the path is replaced, folder names included: "x.logs" becomes "x.zips" and
  // "app.log.d" becomes "app.zip.d".
  EXPECT_EQ(MakeLogArchivePath("/data/x.logs/app.log.d/install.log"), "/data/x.zips/app.zip.d/install.zip");
}
