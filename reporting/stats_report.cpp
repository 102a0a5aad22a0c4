#include "reporting/stats_report.h"

#include <utility>

#include "platform/system.h"

int32_t StatsNowSeconds() { return static_cast<int32_t>(platform::GetTickCount() / 1000u); }

std::string ReadStatsSystemLanguage() {
  // The name is read into a 32-byte buffer: longer names are cut to 31 characters.
  std::string name = platform::LanguageNameFromLangId(platform::GetSystemDefaultLangID());
  if (name.size() > 31) name.resize(31);
  return name;
}

StatsSender::StatsSender() = default;
StatsSender::~StatsSender() = default;

void StatsSender::SetAppFrom(const std::string& appFrom) {
  std::lock_guard lock(mutex_);
  sender_.appFrom = appFrom;
}

StatsSenderFields StatsSender::GetSenderFields() const {
  std::lock_guard lock(mutex_);
  return sender_;
}

void StatsSender::SetDeadline(std::chrono::steady_clock::time_point at) {
  {
    // Under the lock, so a caller about to wait for the fetch either sees the deadline or
    // is already waiting when the signal comes.
    std::lock_guard lock(mutex_);
    deadline_->Set(at);
  }
  userInfoChanged_.notify_all();
}

StatsReport::StatsReport() = default;

StatsReport::StatsReport(const std::string& statsUrl, ReportSetupInfo setup) {
  CopyReportSetup(report_, statsUrl, setup);
  report_.silent = setup.silent;
}

StatsReport::~StatsReport() = default;

void StatsReport::SetStarted() {
  std::lock_guard lock(mutex_);
  report_.started = true;
}

void StatsReport::SetDownloadStart() {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.downloadStart = now;
  report_.downloadFinished = false;
}

void StatsReport::SetProgress(int32_t progressRate, int32_t speed, int32_t averageSpeed, bool backupInUse) {
  std::lock_guard lock(mutex_);
  report_.progressRate = progressRate;
  report_.speed = speed;
  report_.averageSpeed = averageSpeed;
  report_.backupInUse = backupInUse;
}

void StatsReport::SetDownloadResult(ReportDownloadInfo info) {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.downloadEnd = now;
  report_.downloadErrorName = std::move(info.errorName);
  report_.downloadSucceeded = info.downloadSucceeded;
  report_.downloadErrorCode = info.errorCode;
  report_.curlResult = info.curlResult;
  report_.lastFailedLink = std::move(info.lastFailedLink);
  report_.repairLink = std::move(info.repairLink);
  report_.allLinks = std::move(info.allLinks);
  report_.usedLinks = std::move(info.usedLinks);
  report_.backupKiB = info.backupKiB;
  report_.backupForRepair = info.backupForRepair;
  report_.backupAfterFailure = info.backupAfterFailure;
  report_.backupAfterTimeout = info.backupAfterTimeout;
  report_.backupAsNewRange = info.backupAsNewRange;
  report_.downloadFinished = true;
}

void StatsReport::SetInstallStart() {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.installStart = now;
  report_.installing = true;
}

void StatsReport::SetInstallResult(ReportInstallInfo info) {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.installEnd = now;
  report_.installErrorText = std::move(info.errorText);
  report_.installSucceeded = info.installSucceeded;
  report_.installFailed = !info.installSucceeded;
  report_.installErrorCode = info.errorCode;
  report_.thankYouShown = info.thankYouShown;
  report_.installing = false;
}

void StatsReport::SetExtraText(const std::string& key, const std::string& value) {
  std::lock_guard lock(mutex_);
  report_.extraTexts.emplace(key, value);
}

void StatsReport::SetExtraNumber(const std::string& key, int32_t value) {
  std::lock_guard lock(mutex_);
  report_.extraNumbers.emplace(key, value);
}

StatsReportFields StatsReport::GetFields() const {
  std::lock_guard lock(mutex_);
  return report_;
}
