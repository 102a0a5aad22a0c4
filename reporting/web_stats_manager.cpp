/*
 * Keeps a JSON text of user information and fills it in two ways: from a base64 cache file when
 * the manager is created, and from a user-profile web endpoint on Boost worker threads. Create
 * loads the cache. Start runs a check that posts this machine's details and accepts a reply whose
 * cscode is 0 and whose data is an object. The check replaces the stored text unless the stored
 * api_version, token and update date still hold. SetEmail starts a worker that waits for the check
 * worker to finish and then patches the e-mail into the stored text. StartTokenUpload compares
 * tokens, may upload them, and then runs the check, forced when an upload was needed.
 */
#include "reporting/web_stats_manager.h"

#include <curl/curl.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/format.hpp>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/json_document.h"
#include "foundation/string_helpers.h"
#include "reporting/web_api_client.h"
#include "reporting/web_api_hosts.h"

// Both mutexes are static, so every manager in the process takes the same lock for its own
// userInfo_ and the same lock for the cache file.
boost::mutex WebStatsManager::userInfoMutex_;
boost::mutex WebStatsManager::cacheMutex_;

namespace {

// Up to three tries of the user-info POST; LimitTransfer is handed 20 seconds per transfer and 10
// seconds to connect.
constexpr int kUserInfoAttempts = 3;
constexpr long kUserInfoTimeoutSeconds = 20;
constexpr long kConnectTimeoutSeconds = 10;
constexpr int kTokenUploadTimeoutSeconds = 30;
// A cached update_time 30 days old still counts as fresh; at 31 days the check refreshes the text.
constexpr int kCacheLifetimeDays = 30;

// Text for a JSON string literal, so no configured value can break the request body.
std::string JsonEscape(const std::string& text) {
  std::string out;
  // Iterating as unsigned char keeps bytes of 0x80 and above non-negative, so multi-byte UTF-8
  // passes through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// An object is recognised by its serialised text starting with '{'. This rejects empty documents
// and arrays as well as strings, numbers and other scalars.
bool IsObject(const CJsonDocument& document) {
  if (document.IsEmpty() || document.IsArray()) return false;
  std::string text = document.ToString();
  return !text.empty() && text[0] == '{';
}

// Local date in year-month-day form with dashes, which IsFreshDate parses back with from_string.
std::string Today() { return boost::gregorian::to_iso_extended_string(boost::gregorian::day_clock::local_day()); }

// True when the text is a date (year, month, day) no more than the cache lifetime ago.
bool IsFreshDate(const std::string& text) {
  try {
    boost::gregorian::date stamp = boost::gregorian::from_string(text);
    // Special values such as not-a-date count as expired.
    if (stamp.is_special()) return false;
    // A stamp 30 days back gives 30 and is fresh; 31 is expired. A future date gives a negative
    // count and is treated as fresh.
    return (boost::gregorian::day_clock::local_day() - stamp).days() <= kCacheLifetimeDays;
  } catch (const std::exception&) {
    return false;  // a date that does not parse counts as expired
  }
}

// libcurl write callback: appends size*count bytes to the std::string given as WRITEDATA and
// reports all of them consumed. Returning a smaller count would make libcurl abort the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

}  // namespace

// A missing or non-array web_token or token_list counts as empty. The result is true when the
// cookie has tokens and the local list has none, or when some element's item string is absent from
// token_list; elements that are not objects or lack item are skipped. For example, web_token
// [{"item":"a"},{"item":"b"}] against token_list ["a"] returns true at "b". An empty cookie gives
// false.
bool NeedsTokenUpload(const std::string& localText, const std::string& cookieText) {
  CJsonDocument local(localText);
  CJsonDocument cookie(cookieText);
  CJsonDocument webTokens;
  CJsonDocument tokenList;
  if (!cookie.Get("web_token", webTokens) || !webTokens.IsArray()) webTokens.Clear();
  if (!local.Get("token_list", tokenList) || !tokenList.IsArray()) tokenList.Clear();
  int webCount = webTokens.IsEmpty() ? 0 : webTokens.GetArraySize();
  int listCount = tokenList.IsEmpty() ? 0 : tokenList.GetArraySize();
  if (webCount > 0 && listCount == 0) return true;
  for (int i = 0; i < webCount; ++i) {
    CJsonDocument element;
    std::string item;
    if (!webTokens.Get(i, element) || !IsObject(element) || !element.Get("item", item)) continue;
    bool found = false;
    for (int j = 0; j < listCount && !found; ++j) {
      std::string known;
      found = tokenList.Get(j, known) && known == item;
    }
    if (!found) return true;
  }
  return false;
}

WebStatsManager::WebStatsManager(const WebStatsConfig& config) : config_(config) {}

// Each worker's lambda holds a shared_ptr to the manager, so the last reference may be dropped on
// a worker thread. Detaching instead of joining means that thread never joins itself, and
// destruction never blocks.
WebStatsManager::~WebStatsManager() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  for (auto& worker : workers_) {
    if (worker && worker->joinable()) worker->detach();
  }
}

// The constructor is private, so managers exist only inside a shared_ptr, which StartWorker's
// shared_from_this requires. The cache is loaded before the caller sees the manager, so
// GetUserInfo answers with cached text at once.
bool WebStatsManager::Create(const WebStatsConfig& config, std::shared_ptr<IWebStatsManager>& out) {
  std::shared_ptr<WebStatsManager> manager(new WebStatsManager(config));
  manager->LoadCacheFile();
  out = manager;
  return out != nullptr;
}

template <class... Args>
void WebStatsManager::Log(const char* format, Args... args) const {
  // The callback pointer is loaded atomically once per message; a null callback drops the message.
  if (LogFunction log = log_.load()) log(format, args...);
}

std::string WebStatsManager::GetUserInfo() {
  boost::lock_guard<boost::mutex> lock(userInfoMutex_);
  return userInfo_;
}

void WebStatsManager::SetUserInfo(const std::string& text) {
  boost::lock_guard<boost::mutex> lock(userInfoMutex_);
  userInfo_ = text;
}

// Answers empty when the stored text has no user_info or user_info has no token_id.
std::string WebStatsManager::GetTokenId() {
  CJsonDocument document(GetUserInfo());
  CJsonDocument userInfo;
  std::string token;
  if (!document.Get("user_info", userInfo) || !userInfo.Get("token_id", token)) return "";
  return token;
}

void WebStatsManager::StartWorker(void (WebStatsManager::*body)(), bool isCheck) {
  // The worker shares ownership, so releasing the manager never frees what it still uses.
  std::shared_ptr<WebStatsManager> self = shared_from_this();
  auto worker = std::make_unique<boost::thread>([self, body] { (self.get()->*body)(); });
  std::lock_guard<std::mutex> lock(workersMutex_);
  // Only check workers are remembered for IsCheckDone. The raw pointer stays valid because its
  // unique_ptr stays in workers_ until JoinAll clears both.
  if (isCheck) checkWorker_ = worker.get();
  workers_.push_back(std::move(worker));
}

void WebStatsManager::Start() { StartWorker(&WebStatsManager::RunCheck, true); }

// Registered as the check worker, so OnRegister also waits for this sync and the check it runs.
void WebStatsManager::StartTokenUpload() { StartWorker(&WebStatsManager::SyncWebToken, true); }

WebStatsConfig WebStatsManager::Config() const {
  std::lock_guard<std::mutex> lock(configMutex_);
  return config_;
}

// An unchanged e-mail starts no worker. The config lock is released before the worker starts, and
// the worker reads the e-mail through Config().
void WebStatsManager::SetEmail(const std::string& email) {
  {
    std::lock_guard<std::mutex> lock(configMutex_);
    if (email == config_.email) return;
    config_.email = email;
  }
  StartWorker(&WebStatsManager::OnRegister, false);
}

// Waits at most one millisecond for the latest check worker. The result is true when none was
// started, it was already joined or detached, or it ends within that time. A successful
// try_join_for joins the thread, so later calls find it not joinable.
bool WebStatsManager::IsCheckDone() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  if (!checkWorker_ || !checkWorker_->joinable()) return true;
  return checkWorker_->try_join_for(boost::chrono::milliseconds(1));
}

// Does not wait: each worker is asked to stop at its next interruption point and is then detached.
// Running workers keep the manager alive through their own shared_ptr.
void WebStatsManager::JoinAll() {
  std::lock_guard<std::mutex> lock(workersMutex_);
  for (auto& worker : workers_) {
    worker->interrupt();
    if (worker->joinable()) worker->detach();
  }
  workers_.clear();
  // Cleared so IsCheckDone reports done from now on.
  checkWorker_ = nullptr;
}

std::string WebStatsManager::GetUserInfoUrl() const {
  WebApiHosts hosts = GetWebApiHosts();
  return "https://" + (config_.test_mode ? hosts.userInfoTest : hosts.userInfo) + "/api/user/info";
}

// Each value is JSON-escaped before formatting, so a quote in, for example, the e-mail becomes \"
// instead of ending the string. app_version is the fixed "1".
std::string WebStatsManager::BuildUserInfoRequest() const {
  boost::format body("{\"machine_id\":\"%1%\", \"email\":\"%2%\", \"domain\":\"%3%\", \"app_id\":\"%4%\", "
                     "\"app_platform\":\"%5%\", \"app_version\":\"%6%\"}");
  const WebStatsConfig config = Config();
  body % JsonEscape(config.machine_id) % JsonEscape(config.email) % JsonEscape(config.domain) %
      JsonEscape(config.app_id) % JsonEscape(config.app_platform) % "1";
  return body.str();
}

// POSTs the body and gathers the reply into *answer through AppendToString, retrying on any curl
// error. HTTP status codes are not inspected, since libcurl reports CURLE_OK for error statuses
// unless told otherwise.
bool WebStatsManager::RequestUserInfo(std::string* answer) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  const std::string url = GetUserInfoUrl();
  // body must outlive curl_easy_perform, because libcurl does not copy CURLOPT_POSTFIELDS.
  const std::string body = BuildUserInfoRequest();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  headers = curl_slist_append(headers, "charsets: utf-8");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The explicit size stops libcurl from measuring the body with strlen.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_HEADER, 0L);
  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "utilities");
  // Keeps libcurl's timeouts from using signals, which matters when it runs on worker threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
  CURLcode code = CURLE_FAILED_INIT;
  const TransferDeadline* deadline = config_.deadline.get();
  for (int attempt = 0; attempt < kUserInfoAttempts; ++attempt) {
    // Each attempt gets what the deadline still leaves; none is made once it has passed.
    if (!LimitTransfer(curl, deadline, kUserInfoTimeoutSeconds, kConnectTimeoutSeconds)) {
      // When the deadline allows no further attempt, the result is reported as a timeout, even if
      // an earlier attempt failed for another reason.
      code = CURLE_OPERATION_TIMEDOUT;
      break;
    }
    answer->clear();  // a cut-off earlier answer must not prefix the next one
    code = curl_easy_perform(curl);
    if (code == CURLE_OK) break;
  }
  if (code != CURLE_OK) Log("error curl post: %s\n", curl_easy_strerror(code));
  // The header list is freed only after the handle that refers to it has been cleaned up.
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  return code == CURLE_OK;
}

void WebStatsManager::RunCheck() { CheckNewVersion(false); }

// Any failure before the replacement leaves both the stored text and the cache file untouched.
// With force false, the stored text is kept when three things hold: the cached api_version equals
// the new one, any cached user_info has a non-empty token_id, and update_time is at most 30 days
// old. Otherwise the server's data object, stamped with today, replaces it.
void WebStatsManager::CheckNewVersion(bool force) {
  try {
    std::string answer;
    if (!RequestUserInfo(&answer)) return;
    // Lets JoinAll stop the worker after the network call and before anything is stored.
    boost::this_thread::interruption_point();

    CJsonDocument reply(answer);
    int32_t cscode = -1;
    if (!reply.Get("cscode", cscode) || cscode != 0) {
      Log("Get cscode from Web stats failed, %s\n", answer.c_str());
      return;
    }
    CJsonDocument data;
    // Only an object can be the user information; anything else keeps the cache.
    if (!reply.Get("data", data) || !IsObject(data)) {
      Log("Get data from Web stats failed, %s\n", answer.c_str());
      return;
    }
    CJsonDocument cached(GetUserInfo());
    int32_t newVersion = 0;
    int32_t cachedVersion = 0;
    bool hasNewVersion = data.Get("api_version", newVersion);
    bool hasCachedVersion = cached.Get("api_version", cachedVersion);
    Log("Check web api version,%d.%d\n", hasNewVersion ? newVersion : 0, hasCachedVersion ? cachedVersion : 0);
    if (!hasNewVersion) {
      Log("Parse api version failed,%s\n", answer.c_str());
      return;
    }

    bool keep = !force && hasCachedVersion && cachedVersion == newVersion;
    if (keep) {
      CJsonDocument userInfo;
      std::string token;
      // A cached text without user_info leaves keep true; only a present user_info needs a
      // non-empty token_id.
      if (cached.Get("user_info", userInfo)) keep = userInfo.Get("token_id", token) && !token.empty();
    }
    if (keep) {
      std::string updated;
      keep = cached.Get("update_time", updated) && !updated.empty() && IsFreshDate(updated);
    }
    if (keep) return;

    std::string dummy;
    // Replace for an existing key, Add otherwise, so the stored object holds exactly one
    // update_time.
    if (data.Get("update_time", dummy)) {
      data.Replace("update_time", Today());
    } else {
      data.Add("update_time", Today());
    }
    // Only the data member is stored, not the whole reply with its cscode.
    SetUserInfo(data.ToString());
    if (config_.cache_enabled) {
      Log("CheckNewVersion: Update cache file %s\n", SaveCacheFile() ? "success" : "failed");
    }
  } catch (const std::exception& error) {
    Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), __FILE__, __LINE__);
  } catch (...) {
    Log("Error: WebStatsManager catch exception!! %s %d\n", __FILE__, __LINE__);
  }
}

// Polls every 300 microseconds until the check is done, so the e-mail goes into the refreshed text
// rather than one the check is about to replace. sleep_for is an interruption point, so JoinAll
// can end the wait. A text without an object user_info is left alone.
void WebStatsManager::OnRegister() {
  try {
    while (!IsCheckDone()) boost::this_thread::sleep_for(boost::chrono::microseconds(300));
    CJsonDocument document(GetUserInfo());
    CJsonDocument userInfo;
    if (!document.Get("user_info", userInfo) || !IsObject(userInfo)) return;
    if (!userInfo.Replace("email", Config().email)) {
      Log("Error: replace name failed, msg=%s\n", userInfo.GetErrorText().c_str());
      return;
    }
    if (!document.Replace("user_info", userInfo)) {
      Log("Error: replace user_info failed, msg=%s\n", document.GetErrorText().c_str());
      return;
    }
    SetUserInfo(document.ToString());
    if (config_.cache_enabled) Log("OnRegister: Update cahe file %s\n", SaveCacheFile() ? "success" : "failed");
  } catch (const std::exception& error) {
    Log("Error: WebStatsManager catch exception!! %s %s %d\n", error.what(), __FILE__, __LINE__);
  } catch (...) {
    Log("Error: WebStatsManager catch exception!! %s %d\n", __FILE__, __LINE__);
  }
}

// With the empty cookie text, NeedsTokenUpload finds no web tokens and returns false, so this ends
// in CheckNewVersion(false). When an upload is needed, its result code is logged and the check is
// forced.
void WebStatsManager::SyncWebToken() {
  const std::string cookieText;  // no cookie source exists
  const std::string localText = GetUserInfo();
  if (config_.test_mode) {
    Log("local token info:  %s", localText.c_str());
    Log("cookie token info: %s", cookieText.c_str());
  }
  bool needed = NeedsTokenUpload(localText, cookieText);
  if (needed) Log("Upload token info, %d", UploadWebToken(cookieText));
  CheckNewVersion(needed);
}

// Returns kTokenJsonBad for empty or unparsable text, kTokenArrayMissing when web_token is absent
// or not an array, and kTokenUploadFailed when the post fails. The upload object is serialised,
// base64-encoded and sent as the json_data form field.
int WebStatsManager::UploadWebToken(const std::string& tokenJson) {
  CJsonDocument tokens;
  if (tokenJson.empty() || !tokens.Parse(tokenJson)) {
    Log("Parse token json file failed, %s\n", tokenJson.c_str());
    return kTokenJsonBad;
  }
  CJsonDocument webTokens;
  if (!tokens.Get("web_token", webTokens) || !webTokens.IsArray()) {
    Log("Parse web token array failed!\n");
    return kTokenArrayMissing;
  }
  const WebStatsConfig config = Config();
  CJsonDocument upload;
  upload.Add("email", config.email);
  upload.Add("machine_id", config.machine_id);
  upload.Add("app_id", config.app_id);
  upload.Add("app_platform", config.app_platform);
  upload.Add("version", std::string("1"));
  upload.Add("web_token", webTokens);
  upload.Add("upload_type", std::string("client"));
  const std::string text = upload.ToFormattedString();

  WebApiClient client("client_json_post", config.region, false);
  client.SetIndex("client_report_public");
  client.timeout = kTokenUploadTimeoutSeconds;
  client.AddFormField("index", "client_report_public", false);
  client.AddFormField("hash", "1", false);
  client.AddFormField("json_data", Base64Encode(reinterpret_cast<const unsigned char*>(text.data()),
                                                static_cast<unsigned>(text.size())),
                      false);
  if (!client.PostFormWithFailover()) {
    Log("Upload token id failed, %s\n", client.GetLastErrorText().c_str());
    return kTokenUploadFailed;
  }
  return kTokenUploaded;
}

void WebStatsManager::LoadCacheFile() {
  const std::string path = GetCachePath();
  std::error_code error;
  // A missing file, or an error while checking for it, leaves the stored text as it is.
  if (!std::filesystem::exists(path, error)) return;
  std::string encoded;
  {
    boost::lock_guard<boost::mutex> lock(cacheMutex_);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
      Log("Error: open file failed!\n");
      return;
    }
    encoded.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  SetUserInfo(Base64Decode(encoded));
}

bool WebStatsManager::SaveCacheFile() {
  // The text is copied under userInfoMutex_ before cacheMutex_ is taken, again keeping the two
  // locks unnested.
  const std::string text = GetUserInfo();
  const std::string encoded =
      Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
  boost::lock_guard<boost::mutex> lock(cacheMutex_);
  // Truncates and rewrites the whole file. The result reports whether the stream opened, not
  // whether every byte was written.
  std::ofstream file(GetCachePath(), std::ios::binary | std::ios::trunc);
  if (!file) {
    Log("Error: write cache file failed!\n");
    return false;
  }
  file << encoded;
  return true;
}
