/*
 * Tests the web statistics manager against local HTTPS endpoints that stand in for the user-info
 * hosts. A check posts the machine's details, adds today's date to the answer and stores the text
 * base64-encoded in a cache file in the working directory. A cached text is used instead only
 * while it is fresh, has the same api version and has a token. Each test builds managers in the
 * same order: Create, then SetLogCallback into CapturedLog, then Init and Start; it waits on
 * IsCheckDone and ends with JoinAll. Token-upload decisions and the upload result codes are tested
 * on their own.
 */
#include "reporting/web_stats_manager.h"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <chrono>
#include <thread>

#include "foundation/json_document.h"
#include "foundation/string_helpers.h"
#include "tests/reporting/web_fixtures.h"
#include "tests/support/stats_endpoint.h"

namespace {

// ISO extended local date, so DaysAgo(0) is today as "yyyy-mm-dd" and DaysAgo(31) is the date 31
// days back, in the form the manager writes to update_time.
std::string DaysAgo(int days) {
  return boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day() -
                                                  boost::gregorian::days(days));
}

// The cache file holds this base64 form, so file contents are compared with B64 of the expected
// text, not with the text itself.
std::string B64(const std::string& text) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

// Wraps data verbatim in the answer envelope; for example Answer("[1,2]", 1) gives
// {"cscode":1,"data":[1,2]}. The data is not checked, so broken answers can be built with it.
std::string Answer(const std::string& data, int cscode = 0) {
  return "{\"cscode\":" + std::to_string(cscode) + ",\"data\":" + data + "}";
}

// api_version 2 is the version the manager accepts here, and token "NEW" tells a fetched answer
// apart from a cached "OLD" or "T".
const char kNewData[] = "{\"api_version\":2,\"user_info\":{\"token_id\":\"NEW\",\"email\":\"\"},\"token_list\":[\"a\"]}";

class WebStatsManagerTest : public ::testing::Test {
 protected:
  // hosts_ is declared after both endpoints, so MakeHosts reads their hosts once they exist.
  // Destruction runs in reverse order: the hosts are restored before the endpoints stop and before
  // the working directory is restored.
  WebStatsManagerTest() : hosts_(MakeHosts()) { CapturedLog::Clear(); }

  // Starts from the deployment hosts and redirects only the two user-info hosts; every other host
  // stays as deployed.
  WebApiHosts MakeHosts() {
    WebApiHosts hosts = WebApiHosts::Deployment();
    hosts.userInfo = profile_.Host();
    hosts.userInfoTest = profileTest_.Host();
    return hosts;
  }

  WebStatsConfig Config(bool cacheEnabled = true) {
    WebStatsConfig config;
    config.app_id = "LX100";
    config.app_platform = "x64";
    config.machine_id = "MACHINE-1";
    config.domain = "tarvex.example";
    config.region = "ENU";
    config.cache_enabled = cacheEnabled;
    return config;
  }

  // The log callback is set before Init so that Init's lines are captured too.
  std::shared_ptr<IWebStatsManager> Make(const WebStatsConfig& config) {
    std::shared_ptr<IWebStatsManager> manager;
    EXPECT_TRUE(WebStatsManager::Create(config, manager));
    manager->SetLogCallback(&CapturedLog::Write);
    EXPECT_TRUE(manager->Init());
    return manager;
  }

  // Runs one check to its end, as the statistics sender does.
  std::string Check(const WebStatsConfig& config) {
    auto manager = Make(config);
    manager->Start();
    while (!manager->IsCheckDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::string text = manager->GetUserInfo();
    manager->JoinAll();
    return text;
  }

  // Written into dir_, which is also the working directory, where the manager looks for the cache.
  void WriteCache(const std::string& text) { ASSERT_TRUE(WriteFileBytes(dir_ / kWebStatsCacheFileName, B64(text))); }

  // Declared first, so the temporary home is the working directory before any endpoint or manager
  // exists.
  TempWorkingDir dir_;
  StatsEndpoint profile_{StatsEndpoint::Scheme::kHttps};
  StatsEndpoint profileTest_{StatsEndpoint::Scheme::kHttps};
  HostsScope hosts_;
};

}  // namespace

TEST_F(WebStatsManagerTest, FirstRunStoresTheDataWithTheDateAndCachesIt) {
  profile_.SetDefaultReply(ScriptedReply::Body(Answer(kNewData)));
  std::string text = Check(Config());

  CJsonDocument stored(text);
  std::string updated, token;
  ASSERT_TRUE(stored.Get("update_time", updated));
  EXPECT_EQ(updated, DaysAgo(0));
  EXPECT_EQ(stored["user_info"]("token_id"), "NEW");
  EXPECT_EQ(ReadFileBytes(dir_ / kWebStatsCacheFileName), B64(text));
  EXPECT_EQ(CapturedLog::Count("CheckNewVersion: Update cache file success"), 1);
  EXPECT_EQ(CapturedLog::Count("Check web api version,2.0"), 1);

  // Exactly one request: the body's fields come in a fixed order, with app_version "1" and the
  // config's email left empty.
  auto requests = profile_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/user/info");
  EXPECT_EQ(requests[0].body,
            "{\"machine_id\":\"MACHINE-1\", \"email\":\"\", \"domain\":\"tarvex.example\", \"app_id\":\"LX100\", "
            "\"app_platform\":\"x64\", \"app_version\":\"1\"}");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("charsets"), "utf-8");
  EXPECT_EQ(requests[0].Header("User-Agent"), "utilities");

  // A second manager reads the cache back at creation, whatever cache_enabled says.
  std::shared_ptr<IWebStatsManager> reader;
  ASSERT_TRUE(WebStatsManager::Create(Config(false), reader));
  EXPECT_EQ(reader->GetUserInfo(), text);
  EXPECT_EQ(reader->GetTokenId(), "NEW");
}

// 30 days is kept and 31 is not, which marks the freshness limit. With no user_info there is no
// empty token to reject. A date written with slashes still parses. Each case overwrites the cache
// and runs a new manager.
TEST_F(WebStatsManagerTest, CacheIsKeptOnlyWhileFreshSameVersionAndWithAToken) {
  struct Case {
    std::string name;
    std::string cached;
    bool kept;
  } cases[] = {
      {"30 days", "{\"api_version\":2,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"" + DaysAgo(30) + "\"}", true},
      {"31 days", "{\"api_version\":2,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"" + DaysAgo(31) + "\"}", false},
      {"no user_info", "{\"api_version\":2,\"update_time\":\"" + DaysAgo(1) + "\"}", true},
      {"empty token", "{\"api_version\":2,\"user_info\":{\"token_id\":\"\"},\"update_time\":\"" + DaysAgo(1) + "\"}", false},
      {"other version", "{\"api_version\":1,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"" + DaysAgo(1) + "\"}", false},
      {"not a date", "{\"api_version\":2,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"soon\"}", false},
      {"empty date", "{\"api_version\":2,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"\"}", false},
      {"slashes", "{\"api_version\":2,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"" +
                      ReplaceAllCopy(DaysAgo(3).c_str(), "-", "/") + "\"}", true},
  };
  // Every rejected cache is replaced by the fetched answer, recognisable by token "NEW".
  profile_.SetDefaultReply(ScriptedReply::Body(Answer(kNewData)));
  for (const Case& c : cases) {
    WriteCache(c.cached);
    std::string text = Check(Config(false));
    if (c.kept) {
      EXPECT_EQ(text, c.cached) << c.name;
    } else {
      EXPECT_EQ(CJsonDocument(text)["user_info"]("token_id"), "NEW") << c.name;
    }
  }
}

TEST_F(WebStatsManagerTest, BrokenAnswersKeepTheCachedText) {
  // This text would be replaced by any valid answer, because api_version 1 is not current and "x"
  // is not a date. Getting it back unchanged therefore shows that the answer was rejected.
  const std::string cached = "{\"api_version\":1,\"user_info\":{\"token_id\":\"OLD\"},\"update_time\":\"x\"}";
  struct Case {
    std::string answer;
    std::string logLine;
  } cases[] = {
      {Answer(kNewData, 1), "Get cscode from Web stats failed, " + Answer(kNewData, 1)},
      {"{\"data\":{}}", "Get cscode from Web stats failed, "},
      {"not json", "Get cscode from Web stats failed, not json"},
      {"{\"cscode\":0}", "Get data from Web stats failed, "},
      {Answer("\"a text\""), "Get data from Web stats failed, "},
      {Answer("[1,2]"), "Get data from Web stats failed, "},
      {Answer("{\"user_info\":{}}"), "Parse api version failed,"},
  };
  for (const Case& c : cases) {
    WriteCache(cached);
    // Cleared after the cache is written, so each count covers only this case's check.
    CapturedLog::Clear();
    profile_.SetDefaultReply(ScriptedReply::Body(c.answer));
    EXPECT_EQ(Check(Config()), cached) << c.answer;
    EXPECT_EQ(CapturedLog::Count(c.logLine), 1) << c.answer;
    EXPECT_EQ(ReadFileBytes(dir_ / kWebStatsCacheFileName), B64(cached));
  }
}

// Close drops each connection. The manager tries three times, logs the failure once and keeps the
// cached token.
TEST_F(WebStatsManagerTest, ThreeFailedTransfersLogOnceAndKeepTheToken) {
  WriteCache("{\"api_version\":1,\"user_info\":{\"token_id\":\"OLD\"}}");
  profile_.SetDefaultReply(ScriptedReply::Close());
  auto manager = Make(Config());
  manager->Start();
  while (!manager->IsCheckDone()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(profile_.RequestCount(), 3u);
  EXPECT_EQ(CapturedLog::Count("error curl post: "), 1);
  EXPECT_EQ(manager->GetTokenId(), "OLD");
  manager->JoinAll();
  EXPECT_TRUE(manager->IsCheckDone());
}

TEST_F(WebStatsManagerTest, EveryAttemptStartsWithAnEmptyAnswer) {
  // The first reply is cut after 20 bytes. The second attempt must parse only its own bytes;
  // leftover bytes from the first would break the JSON and "NEW" would not be read.
  profile_.QueueReply(ScriptedReply::Cut(Answer(kNewData), 20));  // cut off mid-answer
  profile_.SetDefaultReply(ScriptedReply::Body(Answer(kNewData)));
  std::string text = Check(Config(false));
  EXPECT_EQ(profile_.RequestCount(), 2u);
  EXPECT_EQ(CJsonDocument(text)["user_info"]("token_id"), "NEW");
}

// test_mode sends the request to userInfoTest only. The quote, backslash and newline survive a
// JSON round trip, which shows the body escapes them.
TEST_F(WebStatsManagerTest, RequestValuesAreJsonEscapedAndTestModeUsesTheTestHost) {
  WebStatsConfig config = Config(false);
  config.machine_id = "M\"1\\";
  config.domain = "a\nb";
  config.test_mode = true;
  profileTest_.SetDefaultReply(ScriptedReply::Body(Answer(kNewData)));
  Check(config);
  EXPECT_EQ(profile_.RequestCount(), 0u);
  ASSERT_EQ(profileTest_.RequestCount(), 1u);
  CJsonDocument body(profileTest_.Requests()[0].body);
  EXPECT_EQ(body("machine_id"), "M\"1\\");
  EXPECT_EQ(body("domain"), "a\nb");
  EXPECT_EQ(body("app_version"), "1");
}

TEST_F(WebStatsManagerTest, SetEmailRewritesTheUserInfoOnlyWhenItChanges) {
  // The cache is fresh and has token "T", so Start keeps it even though the endpoint offers "NEW".
  WriteCache("{\"api_version\":2,\"user_info\":{\"token_id\":\"T\",\"email\":\"\"},\"update_time\":\"" + DaysAgo(0) + "\"}");
  profile_.SetDefaultReply(ScriptedReply::Body(Answer(kNewData)));
  WebStatsConfig config = Config();
  config.email = "same@x.example";
  auto manager = Make(config);
  manager->SetEmail("same@x.example");  // equal: starts nothing
  EXPECT_TRUE(manager->IsCheckDone());
  manager->Start();
  manager->SetEmail("new@x.example");
  // Polls for up to 400 × 5 ms, about 2 s, because the email is rewritten on another thread.
  for (int i = 0; i < 400 && CJsonDocument(manager->GetUserInfo())["user_info"]("email") != "new@x.example"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(CJsonDocument(manager->GetUserInfo())["user_info"]("email"), "new@x.example");
  EXPECT_EQ(manager->GetTokenId(), "T");
  // The prefix must match the manager's own log text letter for letter, spelling included. The
  // cache file is compared only after this line appears.
  for (int i = 0; i < 400 && CapturedLog::Count("OnRegister: Update cahe file success") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Base64Decode(ReadFileBytes(dir_ / kWebStatsCacheFileName)), manager->GetUserInfo());
  manager->JoinAll();
}

TEST_F(WebStatsManagerTest, ReleasedManagerLivesUntilItsWorkerEnds) {
  // A 300 ms delay keeps the request open while the test drops its own reference.
  profile_.SetDefaultReply(ScriptedReply::Delay(300));
  auto manager = Make(Config());
  manager->Start();
  ASSERT_TRUE(profile_.WaitForRequests(1, std::chrono::seconds(5)));
  std::weak_ptr<IWebStatsManager> watch = manager;
  manager->JoinAll();
  manager.reset();
  // The weak pointer outlives JoinAll and reset, so the worker keeps its own reference. The loop
  // waits up to 1000 × 5 ms, about 5 s, for it to be released.
  EXPECT_FALSE(watch.expired());  // the worker still holds it
  for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(watch.expired());
  // Interrupted after its request: the worker stopped through the catch-all and stored nothing.
  EXPECT_EQ(CapturedLog::Count("Error: WebStatsManager catch exception!! "), 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / kWebStatsCacheFileName));
}

// An upload is needed only when the cookie holds a string "item" missing from the local
// token_list. Order does not matter, entries that are not objects with a string item are skipped,
// and an empty or absent cookie array needs nothing.
TEST(NeedsTokenUpload, ComparesCookieItemsWithTheTokenList) {
  struct Case {
    const char* local;
    const char* cookie;
    bool needed;
  } cases[] = {
      {"{\"token_list\":[\"a\"]}", "", false},
      {"", "{\"web_token\":[{\"item\":\"a\"}]}", true},
      {"{\"token_list\":[]}", "{\"web_token\":[{\"item\":\"a\"}]}", true},
      {"{\"token_list\":[\"a\",\"b\"]}", "{\"web_token\":[{\"item\":\"b\"},{\"item\":\"a\"}]}", false},
      {"{\"token_list\":[\"a\"]}", "{\"web_token\":[{\"item\":\"a\"},{\"item\":\"c\"}]}", true},
      {"{\"token_list\":[\"a\"]}", "{\"web_token\":[\"c\",{\"other\":1},{\"item\":2},{\"item\":\"a\"}]}", false},
      {"{\"token_list\":[\"a\"]}", "{\"web_token\":[]}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedsTokenUpload(c.local, c.cookie), c.needed) << c.local << " / " << c.cookie;
}

// UploadWebToken returns 5 for text that is not JSON, 6 when web_token is not an array, 7 when no
// regional host delivers, and 0 once one does. No Init or Start is needed before it.
TEST_F(WebStatsManagerTest, TokenUploadResultCodesAndForm) {
  StatsEndpoint enu(StatsEndpoint::Scheme::kHttps), ger(StatsEndpoint::Scheme::kHttps), jpn(StatsEndpoint::Scheme::kHttps);
  WebApiHosts hosts = GetWebApiHosts();
  hosts.enu = enu.Host();
  hosts.ger = ger.Host();
  hosts.jpn = jpn.Host();
  // Nested inside the fixture's hosts_, so the regional hosts are restored before the fixture's
  // own restore runs.
  HostsScope scope(hosts);
  WebStatsConfig config = Config(false);
  config.email = "u@x.example";
  config.region = "GER";
  std::shared_ptr<IWebStatsManager> base;
  ASSERT_TRUE(WebStatsManager::Create(config, base));
  // UploadWebToken is called through the concrete WebStatsManager type that Create built.
  auto* manager = static_cast<WebStatsManager*>(base.get());
  manager->SetLogCallback(&CapturedLog::Write);

  EXPECT_EQ(manager->UploadWebToken("nope"), 5);
  EXPECT_EQ(CapturedLog::Count("Parse token json file failed, nope"), 1);
  EXPECT_EQ(manager->UploadWebToken("{\"web_token\":{}}"), 6);
  EXPECT_EQ(CapturedLog::Count("Parse web token array failed!"), 1);

  for (StatsEndpoint* e : {&enu, &ger, &jpn}) e->SetDefaultReply(ScriptedReply::Close());
  EXPECT_EQ(manager->UploadWebToken("{\"web_token\":[{\"item\":\"a\"}]}"), 7);
  EXPECT_EQ(CapturedLog::Count("Upload token id failed, "), 1);
  // Three requests in total, one per regional host, before code 7 is returned.
  EXPECT_EQ(enu.RequestCount() + ger.RequestCount() + jpn.RequestCount(), 3u);

  ger.SetDefaultReply(ScriptedReply::Status(500));  // delivered: the status is not looked at
  // Cleared so that Requests().at(0) is the delivered upload and not one of the closed attempts.
  ger.ClearRequests();
  EXPECT_EQ(manager->UploadWebToken("{\"web_token\":[{\"item\":\"a\"}]}"), 0);
  const RecordedRequest request = ger.Requests().at(0);
  EXPECT_EQ(request.target, "/api/client_json_post/?index=client_report_public");
  EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "hash", "json_data"}));
  // The form's parts come in the order index, hash, json_data. json_data is base64 JSON that
  // carries the config's fields, the cookie's web_token array and upload_type "client".
  EXPECT_EQ(request.Part("hash")->data, "1");
  CJsonDocument upload(Base64Decode(request.Part("json_data")->data));
  EXPECT_EQ(upload.ToString(),
            "{\"email\":\"u@x.example\",\"machine_id\":\"MACHINE-1\",\"app_id\":\"LX100\",\"app_platform\":\"x64\","
            "\"version\":\"1\",\"web_token\":[{\"item\":\"a\"}],\"upload_type\":\"client\"}");
}
