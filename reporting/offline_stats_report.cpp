/*
 * Holds the offline installer's and uninstaller's report fields behind one mutex. The constructor
 * copies the setup record, each setter fills its group of fields under the lock, and GetFields
 * hands a copy to the builders. SetStart and SetResult read the clock before locking, so the time
 * is taken outside the lock.
 */
#include "reporting/offline_stats_report.h"

#include <utility>

OfflineStatsReport::OfflineStatsReport() = default;

OfflineStatsReport::OfflineStatsReport(const std::string& statsUrl, bool installMode, ReportSetupInfo setup) {
  CopyReportSetup(report_, statsUrl, setup);
  report_.installMode = installMode;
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

// Shares silent and shellexeReturn with SetUninstallInfo, so whichever of the two runs last
// decides them.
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

// Returns a copy taken under the lock, so a builder works on one consistent state while the
// setters go on.
OfflineStatsFields OfflineStatsReport::GetFields() const {
  std::lock_guard lock(mutex_);
  return report_;
}
