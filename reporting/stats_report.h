// The statistics report model: what the install flow tells the maker's statistics
// endpoint, fed by the setup dialog's threads through the setters below.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "reporting/report_records.h"
#include "reporting/transfer_deadline.h"

class CJsonDocument;

// Now, as the reports count time: whole seconds of the tick count (0 means "not stamped").
int32_t StatsNowSeconds();
// The English name of the system language, at most 31 characters.
std::string ReadStatsSystemLanguage();

struct EmailRecord;

struct StatsSenderFields {
  std::string domain;
  std::string clientId;
  std::string appId;
  std::string appFrom;
  bool userInfoRequested = false;  // the report's one user-information fetch has begun
  bool userInfoFetched = false;    // ... and has ended
  int userInfoWaiters = 0;         // callers waiting for that fetch to end
  std::string userInfoText;        // what it returned
  bool cookieTokenUsed = false;    // "use_cookies_token"
  int32_t cookieTokenResult = 0;   // "use_cookies_token_error"
  bool productIs64Bit = false;
  int32_t tokenOutputSlot = 0;     // handed to the web-token client, never read
};

// The transport half shared by both report classes. One mutex guards every field of
// the base and of the derived report: setters and document builds take it, network
// I/O never runs under it (copy what a request needs, release, then send).
class StatsSender {
 public:
  // Transport (report_sending.cpp). FetchUserInfo stores the four identity values, runs the
  // report's user-information fetch and returns its text (empty on failure). The fetch is
  // made once: a later call returns what it returned, empty when it failed, so no report
  // waits for an unreachable host twice. A call while it runs waits for its end, or, once a
  // deadline is set, until half of what that deadline left, keeping the rest for the
  // report's upload; it then returns an empty text. UploadReport posts one report
  // and is true only when the endpoint confirmed it; GetTokenFromCookies returns 0.
  std::string FetchUserInfo(const std::string& domain, const std::string& clientId, const std::string& appId,
                            bool productIs64Bit);
  bool UploadReport(const std::string& url, const std::string& index, const std::string& document,
                    const std::string& uploadType, const std::string& filePath);
  int GetTokenFromCookies(const std::string& folder);
  bool PostEmailRecord(EmailRecord record, std::string& reply);

  StatsSender();
  ~StatsSender();
  StatsSender(const StatsSender&) = delete;
  StatsSender& operator=(const StatsSender&) = delete;

  void SetAppFrom(const std::string& appFrom);
  StatsSenderFields GetSenderFields() const;
  // Ends every transfer and wait of this sender by the moment: those under way and every
  // later one (which then fails at once). A caller waiting for the fetch of another
  // re-times its wait.
  void SetDeadline(std::chrono::steady_clock::time_point at);

  // The "app" and "user_info" blocks of every report (report_builders.cpp).
  CJsonDocument BuildClientJson(const std::string& appId, const std::string& version, const std::string& productName,
                                const std::string& clientId, bool productIs64Bit) const;
  CJsonDocument BuildUserJson(const std::string& mail, const std::string& token) const;

 private:
  // With the lock held: waits while another caller's fetch runs, as FetchUserInfo says.
  void WaitForUserInfoFetch(std::unique_lock<std::mutex>& lock);

 protected:
  mutable std::mutex mutex_;
  StatsSenderFields sender_;  // guarded by mutex_
  // Signalled when the user-information fetch ends and when the deadline is set.
  std::condition_variable userInfoChanged_;
  const std::shared_ptr<TransferDeadline> deadline_ = std::make_shared<TransferDeadline>();
};

// The texts both reports open their fields with, in this order.
struct ReportTextFields {
  std::string statsUrl;
  std::string uuid;
  std::string appId;
  std::string option;
  std::string source;
  std::string logPath;
  std::string systemLanguage;
  std::string version;
  std::string productName;
  std::string domain;
  std::string clientId;
  std::string userInfoText;
};

// Copies what both reports take from the setup record into their fields and reads the
// system language. The silent flag is left to the caller: the offline report ignores it.
template <class Fields>
void CopyReportSetup(Fields& fields, const std::string& statsUrl, ReportSetupInfo& setup) {
  fields.statsUrl = statsUrl;
  fields.uuid = std::move(setup.uuid);
  fields.appId = std::move(setup.appId);
  fields.option = std::move(setup.option);
  fields.source = std::move(setup.source);
  fields.version = std::move(setup.version);
  fields.logPath = std::move(setup.logPath);
  fields.domain = std::move(setup.domain);
  fields.clientId = std::move(setup.clientId);
  fields.productName = std::move(setup.productName);
  fields.installType = std::move(setup.installType);
  fields.productIs64Bit = setup.productIs64Bit;
  fields.systemIs64Bit = setup.systemIs64Bit;
  fields.systemLanguage = ReadStatsSystemLanguage();
}

struct StatsReportFields : ReportTextFields {
  std::string lastFailedLink;
  std::string repairLink;
  std::string downloadErrorName;
  std::string installErrorText;
  std::string installType;
  int32_t installErrorCode = 0;
  int32_t downloadErrorCode = 0;
  int32_t curlResult = 0;
  bool productIs64Bit = false;
  bool systemIs64Bit = false;
  bool silent = false;
  bool backupInUse = false;
  bool thankYouShown = false;
  bool downloadSucceeded = false;
  bool installSucceeded = false;
  bool started = false;
  bool installing = false;
  bool downloadFinished = false;
  bool installFailed = false;  // the last unpack reported a failure
  int32_t progressRate = 0;   // percent of the download
  int32_t speed = 0;          // bytes per second, over the running ranges
  int32_t averageSpeed = 0;   // bytes per second, over the whole download
  int32_t onlineTime = 0;     // seconds of the tick count; 0 = not stamped
  int32_t closeTime = 0;
  int32_t downloadStart = 0;
  int32_t downloadEnd = 0;
  int32_t installStart = 0;
  int32_t installEnd = 0;
  bool backupForRepair = false;
  bool backupAfterFailure = false;
  bool backupAfterTimeout = false;
  bool backupAsNewRange = false;
  std::map<std::string, std::string> extraTexts;
  std::map<std::string, int32_t> extraNumbers;
  std::vector<ReportUrlEntry> allLinks;
  std::vector<ReportUrlEntry> usedLinks;
  double backupKiB = 0.0;
};

// The online installer's report, created when the setup dialog opens and shared by its
// online-report, install, painter, post-install check and close threads.
class StatsReport : public StatsSender {
 public:
  StatsReport();
  StatsReport(const std::string& statsUrl, ReportSetupInfo setup);
  ~StatsReport();

  void SetStarted();
  void SetDownloadStart();
  void SetProgress(int32_t progressRate, int32_t speed, int32_t averageSpeed, bool backupInUse);
  void SetDownloadResult(ReportDownloadInfo info);
  void SetInstallStart();
  void SetInstallResult(ReportInstallInfo info);
  // An existing key keeps its first value.
  void SetExtraText(const std::string& key, const std::string& value);
  void SetExtraNumber(const std::string& key, int32_t value);

  // A consistent copy of every field, taken under the lock.
  StatsReportFields GetFields() const;

  // The report's documents (report_builders.cpp). GetInstallStatus stamps the end of a
  // cancelled phase, so a cancelled download or install ends when the status is derived.
  std::string GetInstallStatus();
  CJsonDocument BuildAppJson() const;
  CJsonDocument BuildInstallJson(ReportCloseInfo close);
  CJsonDocument BuildCrashJson(const std::string& uuid, const std::string& id) const;

  // The sending sequences (report_sending.cpp); each true when the endpoint confirmed.
  bool SendOnline();
  bool SendInstallResult(ReportCloseInfo close);
  bool SendCrashReport(const std::string& url, const std::string& uuid, const std::string& dumpPath,
                       const std::string& id);

 protected:
  StatsReportFields report_;  // guarded by mutex_
};
