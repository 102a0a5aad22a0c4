// The user-information and web-token client: fetches the user information that the
// maker's user-profile API keeps for this machine, keeps it in memory and optionally in a
// small base64 cache file, and uploads newer web tokens through the regional web API.
// The work runs on Boost threads; the owner polls.
#pragma once

#include <atomic>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reporting/transfer_deadline.h"

// A printf-style log function (the statistics sender passes WriteLog).
using LogFunction = void (*)(const char* format, ...);

struct WebStatsConfig {
  std::string app_id;
  std::string app_platform;  // "x64" or "x86"
  std::string email;
  std::string machine_id;
  std::string domain;
  std::string cache_folder;  // prefix of the cache file path (ends with a separator)
  std::string region;        // preferred web-API region: "JPN", "GER" or "ENU"
  bool cache_enabled = false;
  bool test_mode = false;
  // Ends the client's requests by a moment its owner may set later; none when null.
  std::shared_ptr<const TransferDeadline> deadline;
};

class IWebStatsManager {
 public:
  virtual bool Init() = 0;
  virtual void SetLogCallback(LogFunction log) = 0;
  virtual void SetEmail(const std::string& email) = 0;
  virtual void Start() = 0;
  virtual std::string GetUserInfo() = 0;
  virtual bool Reserved(void* argument) = 0;
  virtual void JoinAll() = 0;
  virtual bool IsCheckDone() = 0;
  virtual std::string GetTokenId() = 0;
  virtual int GetTokenFromCookies(const std::string& text, int number, int* out) = 0;
  virtual void StartTokenUpload() = 0;

 protected:
  ~IWebStatsManager() = default;  // owners release through the shared pointer only
};

// The name of the cache file (appended to the cache folder).
inline constexpr const char kWebStatsCacheFileName[] = "4C1E2A90-7B3D-4E55-A61F-0D93B7E2C4U1";

// Whether the cookie's web tokens hold an item that the local user information lacks.
bool NeedsTokenUpload(const std::string& localText, const std::string& cookieText);

class WebStatsManager final : public IWebStatsManager, public std::enable_shared_from_this<WebStatsManager> {
 public:
  // Makes a manager with the cache file loaded; true when out holds it.
  static bool Create(const WebStatsConfig& config, std::shared_ptr<IWebStatsManager>& out);
  ~WebStatsManager();

  bool Init() override { return true; }
  void SetLogCallback(LogFunction log) override { log_ = log; }
  void SetEmail(const std::string& email) override;
  void Start() override;
  std::string GetUserInfo() override;
  bool Reserved(void*) override { return true; }
  void JoinAll() override;
  bool IsCheckDone() override;
  std::string GetTokenId() override;
  int GetTokenFromCookies(const std::string&, int, int*) override { return 0; }
  void StartTokenUpload() override;

  // Result codes of UploadWebToken.
  enum { kTokenUploaded = 0, kTokenJsonBad = 5, kTokenArrayMissing = 6, kTokenUploadFailed = 7 };
  int UploadWebToken(const std::string& tokenJson);
  // The one-line JSON body of the user-profile request.
  std::string BuildUserInfoRequest() const;
  // "https://" + the user-profile host (the test host in test mode) + "/api/user/info".
  std::string GetUserInfoUrl() const;
  std::string GetCachePath() const { return config_.cache_folder + kWebStatsCacheFileName; }
  bool SaveCacheFile();

 private:
  explicit WebStatsManager(const WebStatsConfig& config);

  void RunCheck();
  void CheckNewVersion(bool force);
  void OnRegister();
  void SyncWebToken();
  bool RequestUserInfo(std::string* answer);
  void LoadCacheFile();
  void SetUserInfo(const std::string& text);
  void StartWorker(void (WebStatsManager::*body)(), bool isCheck);
  template <class... Args>
  void Log(const char* format, Args... args) const;

  // A copy of the configuration; the e-mail may change while workers read it.
  WebStatsConfig Config() const;

  mutable std::mutex configMutex_;
  WebStatsConfig config_;  // the e-mail guarded by configMutex_
  std::string userInfo_;
  std::atomic<LogFunction> log_{nullptr};
  std::mutex workersMutex_;  // the worker list and the current check worker
  std::vector<std::unique_ptr<boost::thread>> workers_;
  boost::thread* checkWorker_ = nullptr;

  static boost::mutex userInfoMutex_;
  static boost::mutex cacheMutex_;
};
