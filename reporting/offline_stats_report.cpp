#include "reporting/offline_stats_report.h"

#include <utility>

OfflineStatsReport::OfflineStatsReport() = default;

OfflineStatsReport::OfflineStatsReport(const std::string& statsUrl, bool installMode, ReportSetupInfo setup) {
  report_.statsUrl = statsUrl;
  report_.installMode = installMode;
  report_.uuid = std::move(setup.uuid);
  report_.appId = std::move(setup.appId);
  report_.option = std::move(setup.option);
  report_.source = std::move(setup.source);
  report_.version = std::move(setup.version);
  report_.logPath = std::move(setup.logPath);
  report_.domain = std::move(setup.domain);
  report_.clientId = std::move(setup.clientId);
  report_.productName = std::move(setup.productName);
  report_.installType = std::move(setup.installType);
  report_.productIs64Bit = setup.productIs64Bit;
  report_.systemIs64Bit = setup.systemIs64Bit;
  report_.systemLanguage = ReadStatsSystemLanguage();
}

OfflineStatsReport::~OfflineStatsReport() = default;

void OfflineStatsReport::SetStart() {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.started = true;
  report_.startTime = now;
}

void OfflineStatsReport::SetResult(OfflineResultInfo result) {
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  report_.endTime = now;
  report_.succeeded = result.succeeded;
  report_.errorCode = result.errorCode;
  report_.errorText = std::move(result.errorText);
  report_.thankYouShown = result.thankYouShown;
}

void OfflineStatsReport::SetOptions(bool addPlan, bool createDesktop, bool autoInstall, bool runApp,
                                    bool changeInstallPath, bool autoRunApp, bool silent, int32_t shellexeReturn) {
  std::lock_guard lock(mutex_);
  report_.addPlan = addPlan;
  report_.createDesktop = createDesktop;
  report_.autoInstall = autoInstall;
  report_.runApp = runApp;
  report_.changeInstallPath = changeInstallPath;
  report_.autoRunApp = autoRunApp;
  report_.silent = silent;
  report_.shellexeReturn = shellexeReturn;
}

void OfflineStatsReport::SetUninstallInfo(UninstallInfo info) {
  std::lock_guard lock(mutex_);
  report_.keep = info.keep;
  report_.silent = info.silent;
  report_.uninstallReason = std::move(info.uninstallReason);
  report_.uninstallDetailReason = std::move(info.uninstallDetailReason);
  report_.shellexeReturn = info.shellexeReturn;
}

OfflineStatsFields OfflineStatsReport::GetFields() const {
  std::lock_guard lock(mutex_);
  return report_;
}
