/*
 * Tests the regional fail-over client: WebApiUrlSelector orders region URLs with the preferred
 * region first, and WebApiClient posts forms or JSON through it, moving on only after a transport
 * failure. Local endpoints answer for each region and record what arrives, so tests check the
 * order tried, targets, form parts and headers. Further tests cover GET into a file or buffer, the
 * checked TLS bundle, the timeout and proxy settings.
 */
#include "reporting/web_api_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "foundation/utility/trace.h"
#include "foundation/utility/folder_functions.h"
#include "platform/codepage.h"
#include "reporting/web_api_hosts.h"
#include "tests/support/stats_endpoint.h"
#include "tests/support/temp_home.h"

namespace {

const char kPath[] = "/api/client_json_post/?index=client_report_public";

// Three regional endpoints that share one log of which region was asked, in order.
struct Regions {
  StatsEndpoint jpn{StatsEndpoint::Scheme::kHttps};
  StatsEndpoint enu{StatsEndpoint::Scheme::kHttps};
  StatsEndpoint ger{StatsEndpoint::Scheme::kHttps};
  // Guards order, which the handlers append to and Order() copies out.
  std::mutex mutex;
  std::vector<std::string> order;

  Regions() {
    Script(jpn, "JPN");
    Script(enu, "ENU");
    Script(ger, "GER");
  }
  void Script(StatsEndpoint& endpoint, std::string name) {
    // name is captured by value because the parameter is gone by the time the handler runs.
    endpoint.SetHandler([this, name](const RecordedRequest&) {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(name);
      return ScriptedReply::Close();  // a transport failure
    });
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
  // std::map orders the keys ENU, GER, JPN, and that key order is the fail-over order after the
  // preferred region.
  std::map<std::string, std::string> Urls() const {
    return {{"JPN", MakeWebApiUrl(jpn.Host(), "client_json_post")},
            {"ENU", MakeWebApiUrl(enu.Host(), "client_json_post")},
            {"GER", MakeWebApiUrl(ger.Host(), "client_json_post")}};
  }
};

// Points the deployment hosts at loopback for one test and puts them back afterwards.
struct HostsOverride {
  // saved is filled before the constructor body runs, so it holds the hosts in place before
  // SetWebApiHosts replaces them.
  WebApiHosts saved = GetWebApiHosts();
  explicit HostsOverride(const WebApiHosts& hosts) { SetWebApiHosts(hosts); }
  ~HostsOverride() { SetWebApiHosts(saved); }
};

}  // namespace

TEST(WebApiUrlSelector, PreferredRegionFirstThenKeyOrder) {
  std::map<std::string, std::string> urls = {{"JPN", "j"}, {"ENU", "e"}, {"GER", "g"}};
  struct Case {
    std::string preferred;
    std::vector<std::string> expected;
  } cases[] = {
      {"GER", {"g", "e", "j"}},
      {"JPN", {"j", "e", "g"}},
      {"ENU", {"e", "g", "j"}},
      {"", {"e", "g", "j"}},
      {"GE", {"e", "g", "j"}},  // the whole name must match
  };
  // Next gives the first index not marked failed, the preferred one first: with GER preferred the
  // keys ENU, GER, JPN come out g, e, j, and an empty or partial name gives plain key order.
  // Marking each index failed moves Next on until it returns -1.
  for (const Case& c : cases) {
    WebApiUrlSelector selector(urls, c.preferred);
    std::vector<std::string> order;
    for (int i = selector.Next(); i != -1; i = selector.Next()) {
      order.push_back(selector.GetUrl(i));
      selector.MarkFailed(i);
    }
    EXPECT_EQ(order, c.expected) << "preferred " << c.preferred;
  }
  WebApiUrlSelector selector(urls, "ENU");
  EXPECT_EQ(selector.GetUrl(3), "");
  EXPECT_EQ(selector.GetUrl(-1), "");
  selector.MarkFailed(7);  // out of range: ignored
  // Nothing has failed yet, so Next gives index 0, the ENU entry.
  EXPECT_EQ(selector.Next(), 0);
}

TEST(WebApiClient, FailoverTriesEveryRegionInOrderWithExactUrls) {
  Regions regions;
  WebApiClient client(regions.Urls(), "GER");
  client.SetIndex("client_report_public");
  client.AddFormField("index", "client_report_public", false);
  // Every region closes the connection, so each is tried once and the call fails; GetUrl then
  // holds the last one tried, JPN's, with the index query added.
  EXPECT_FALSE(client.PostFormWithFailover());
  EXPECT_EQ(regions.Order(), (std::vector<std::string>{"GER", "ENU", "JPN"}));
  for (StatsEndpoint* endpoint : {&regions.jpn, &regions.enu, &regions.ger}) {
    auto requests = endpoint->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, kPath);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].tls);
  }
  EXPECT_FALSE(client.GetLastErrorText().empty());
  EXPECT_EQ(client.GetUrl(), regions.jpn.Url(kPath));
}

TEST(WebApiClient, ReachablePreferredRegionTakesOneAttempt) {
  Regions regions;
  regions.jpn.SetHandler(nullptr);  // the default reply: 200
  WebApiClient client(regions.Urls(), "JPN");
  client.SetIndex("client_report_public");
  EXPECT_TRUE(client.PostFormWithFailover());
  EXPECT_EQ(regions.jpn.RequestCount(), 1u);
  EXPECT_EQ(regions.enu.RequestCount() + regions.ger.RequestCount(), 0u);
  EXPECT_EQ(client.GetResponseText(), "{\"result\":{\"res\":true}}");
}

TEST(WebApiClient, EmptyIndexGivesNoQuery) {
  StatsEndpoint endpoint(StatsEndpoint::Scheme::kHttps);
  // With no index set, the URL is posted as built, with no query.
  WebApiClient client({{"ENU", MakeWebApiUrl(endpoint.Host(), "client_json_post")}}, "ENU");
  EXPECT_TRUE(client.PostFormWithFailover());
  ASSERT_EQ(endpoint.RequestCount(), 1u);
  EXPECT_EQ(endpoint.Requests()[0].target, "/api/client_json_post/");
}

TEST(WebApiClient, TestModeSendsEveryAttemptToTheTestHost) {
  StatsEndpoint testHost(StatsEndpoint::Scheme::kHttps);
  testHost.SetDefaultReply(ScriptedReply::Close());
  WebApiHosts hosts = WebApiHosts::Deployment();
  hosts.test = testHost.Host();
  hosts.enu = hosts.ger = hosts.jpn = "127.0.0.1:1";  // never asked
  HostsOverride scope(hosts);
  WebApiClient client("client_json_post", "GER", true);
  client.SetIndex("client_report_public");
  EXPECT_FALSE(client.PostFormWithFailover());
  auto requests = testHost.Requests();
  // Three attempts, one per region, all reach the test host.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& request : requests) EXPECT_EQ(request.target, kPath);
}

TEST(WebApiClient, ProductionMapUsesTheRegionalHosts) {
  WebApiClient client("client_json_post", "ENU", false);
  // Built from the region name alone, the map holds three regional entries in key order, each an
  // https URL over the current hosts.
  const auto& entries = client.selector()->entries();
  ASSERT_EQ(entries.size(), 3u);
  WebApiHosts hosts = GetWebApiHosts();
  EXPECT_EQ(entries[0].region, "ENU");
  EXPECT_EQ(entries[0].url, "https://" + hosts.enu + "/api/client_json_post/");
  EXPECT_EQ(entries[1].region, "GER");
  EXPECT_EQ(entries[1].url, "https://" + hosts.ger + "/api/client_json_post/");
  EXPECT_EQ(entries[2].region, "JPN");
  EXPECT_EQ(entries[2].url, "https://" + hosts.jpn + "/api/client_json_post/");
}

// Trace lines caught through CollectTrace; tests clear it before attaching the sink and detach the
// sink before checking it.
std::vector<std::string> g_traceLines;
void CollectTrace(const char* line) { g_traceLines.push_back(line); }

TEST(WebApiClient, HttpErrorStatusStillCountsAsDeliveredAndIsTraced) {
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Body("oops", 500));
  WebApiClient client({{"ENU", endpoint.Url("/api/x/")}, {"GER", endpoint.Url("/api/y/")}}, "ENU");
  g_traceLines.clear();
  libutil::SetTraceLineSink(&CollectTrace);
  libutil::SetTraceEnabled(1);
  // A 500 reply is a completed transfer, so the call succeeds and the status goes to the trace.
  bool delivered = client.PostFormWithFailover();
  libutil::SetTraceEnabled(0);
  libutil::SetTraceLineSink(nullptr);
  EXPECT_TRUE(delivered);
  EXPECT_EQ(endpoint.RequestCount(), 1u);  // no fail-over after a completed transfer
  EXPECT_EQ(client.GetResponseText(), "oops");
  EXPECT_EQ(g_traceLines, (std::vector<std::string>{"http status code: 500\n"}));
}

TEST(WebApiClient, FormPartsInOrderWithFileContent) {
  TempHome home;
  ASSERT_TRUE(WriteFileBytes(home / "payload.bin", std::string("zip\0bytes", 9)));
  StatsEndpoint endpoint;
  WebApiClient client({{"ENU", endpoint.Url("/api/x/")}}, "ENU");
  client.AddFormField("index", "client_report_public", false);
  client.AddFormField("hash", "1", false);
  // true marks the value as a path whose file content is sent, named by its base name.
  client.AddFormField("upload_file", home / "payload.bin", true);
  ASSERT_TRUE(client.PostFormWithFailover());
  auto request = endpoint.Requests().at(0);
  EXPECT_EQ(request.PartNames(), (std::vector<std::string>{"index", "hash", "upload_file"}));
  EXPECT_EQ(request.Part("index")->data, "client_report_public");
  EXPECT_EQ(request.Part("upload_file")->data, std::string("zip\0bytes", 9));
  EXPECT_EQ(request.Part("upload_file")->filename, "payload.bin");
  // This client sets a User-Agent, unlike the stats upload form, which sends none.
  EXPECT_EQ(request.Header("User-Agent"), "Tarvex");
}

TEST(WebApiClient, JsonPostSendsHeadersAndBody) {
  StatsEndpoint endpoint;
  WebApiClient client({{"ENU", endpoint.Url("/api/j/")}}, "ENU");
  client.SetUrl(endpoint.Url("/api/j/"));
  ASSERT_TRUE(client.PostJson("{\"a\":1}"));
  ASSERT_TRUE(client.PostJson("{\"b\":2}"));  // the handle is reused
  auto requests = endpoint.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, "{\"a\":1}");
  EXPECT_EQ(requests[1].body, "{\"b\":2}");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].Header("charsets"), "utf-8");
  // Replies accumulate until cleared.
  EXPECT_EQ(client.GetResponseText(), "{\"result\":{\"res\":true}}{\"result\":{\"res\":true}}");
  client.ClearResponse();
  EXPECT_EQ(client.GetResponseText(), "");
}

TEST(WebApiClient, GetIntoFileOrBuffer) {
  TempHome home;
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Body("file body"));
  WebApiClient client({}, "");
  client.SetUrl(endpoint.Url("/f"));
  // With an output path that opens, the body goes to the file and the buffer stays empty.
  client.outputPath = home / "out.txt";
  ASSERT_TRUE(client.Get());
  EXPECT_EQ(ReadFileBytes(home / "out.txt"), "file body");
  EXPECT_EQ(client.GetResponseText(), "");

  client.outputPath = home / "missing/dir/out.txt";  // cannot be opened: into the buffer
  ASSERT_TRUE(client.Get());
  EXPECT_EQ(client.GetResponseText(), "file body");
  EXPECT_EQ(endpoint.Requests().at(0).method, "GET");

  client.SetUrl("http://127.0.0.1:1/");
  EXPECT_FALSE(client.Get());
}

TEST(WebApiClient, WideVariantGetsIntoAWidePath) {
  TempHome home;
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Body("wide"));
  WebApiClientW client({}, "");
  client.SetUrl(endpoint.Url("/w"));
  // The wide path holds accented letters and a character outside the Basic Multilingual Plane, so
  // the check shows the name reaches the file system unchanged.
  client.outputPathW = platform::FromNativePath(home.path()) + L"/\u00e9t\u00e9 \U0001F600.txt";
  ASSERT_TRUE(client.Get());
  EXPECT_EQ(ReadFileBytes(home / "\u00e9t\u00e9 \U0001F600.txt"), "wide");
}

TEST(WebApiClient, WithNoEndpointsFailoverFails) {
  WebApiClient client({}, "ENU");
  EXPECT_FALSE(client.PostFormWithFailover());
  EXPECT_FALSE(client.PostJsonWithFailover("{}"));
}

TEST(WebApiClient, StalledEndpointEndsAtTheTimeout) {
  StatsEndpoint endpoint;
  endpoint.SetDefaultReply(ScriptedReply::Delay(5000));
  WebApiClient client({{"ENU", endpoint.Url("/api/x/")}}, "ENU");
  // A 1 timeout against a 5000 ms delay ends the transfer with curl's timeout error text.
  client.timeout = 1;
  EXPECT_FALSE(client.PostFormWithFailover());
  EXPECT_EQ(client.GetLastErrorText(), curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
}

TEST(WebApiClient, CheckedTlsUsesTheBundleBesideTheProgram) {
  TempHome home;
  ASSERT_TRUE(WriteFileBytes(home / "loopback.pem", StatsEndpoint::CertificatePem()));
  // GetModuleDirectory fills folder with the program's directory, which the bundle path is then
  // made relative to.
  char folder[260] = {};
  ASSERT_TRUE(libutil::GetModuleDirectory(folder, sizeof(folder)));
  // The bundle name is taken relative to the program's folder.
  const std::string relative = std::filesystem::relative(home / "loopback.pem", folder).string();
  StatsEndpoint endpoint(StatsEndpoint::Scheme::kHttps);
  g_traceLines.clear();
  libutil::SetTraceLineSink(&CollectTrace);
  libutil::SetTraceEnabled(1);
  {
    WebApiClient client({{"ENU", endpoint.Url("/api/x/")}}, "ENU");
    client.verifyTls = true;
    client.caFileName = relative;
    EXPECT_TRUE(client.PostFormWithFailover());
  }
  // A bundle that is found writes no trace lines.
  EXPECT_TRUE(g_traceLines.empty());
  {
    WebApiClient client({{"ENU", endpoint.Url("/api/x/")}}, "ENU");
    client.verifyTls = true;
    client.caFileName = relative + ".missing";
    // A missing bundle stops the post before it connects: the first trace line names it, and the
    // endpoint keeps the single request from the first client.
    EXPECT_FALSE(client.PostFormWithFailover());
  }
  libutil::SetTraceEnabled(0);
  libutil::SetTraceLineSink(nullptr);
  ASSERT_GE(g_traceLines.size(), 1u);
  EXPECT_EQ(g_traceLines[0], "crt file missing!\n");
  EXPECT_EQ(endpoint.RequestCount(), 1u);  // the unchecked peer got nothing
}

TEST(WebApiClient, ProxySettingsReachTheTransfer) {
  StatsEndpoint proxy;  // answers as an HTTP proxy would, and records the absolute target
  // The .invalid host never resolves, so success shows the request went through the proxy, which
  // sees the absolute URL as its target.
  WebApiClient client({{"ENU", "http://stats.invalid/api/x/"}}, "ENU");
  client.SetProxyType(7);  // unknown: changes nothing
  client.SetProxyType(0);
  client.SetProxy("127.0.0.1", std::to_string(proxy.port()));
  client.SetProxyAuth("user", "secret");
  ASSERT_TRUE(client.PostFormWithFailover());
  const RecordedRequest request = proxy.Requests().at(0);
  EXPECT_EQ(request.target, "http://stats.invalid/api/x/");
  // The header is built from the user and password given to SetProxyAuth.
  EXPECT_EQ(request.Header("Proxy-Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}
