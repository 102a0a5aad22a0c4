// The report of the offline installer and the uninstaller; the online installer never
// creates one.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "reporting/report_records.h"
#include "reporting/stats_report.h"

struct OfflineStatsFields : ReportTextFields {
  bool productIs64Bit = false;
  bool systemIs64Bit = false;
  bool started = false;
  int32_t startTime = 0;  // seconds of the tick count; 0 = not stamped
  int32_t endTime = 0;
  std::map<std::string, std::string> extraTexts;
  std::map<std::string, int32_t> extraNumbers;
  bool installMode = true;  // false: uninstall
  bool addPlan = true;
  bool createDesktop = true;
  bool autoInstall = true;
  bool runApp = false;
  bool autoRunApp = true;
  bool silent = false;
  int32_t shellexeReturn = -1;
  bool changeInstallPath = false;
  bool succeeded = false;
  int32_t errorCode = 0;
  std::string errorText;
  bool thankYouShown = false;
  bool keep = true;  // "full_uninstall" is sent as its negation
  std::string uninstallReason;
  std::string uninstallDetailReason;
  std::string installType;
};

class OfflineStatsReport : public StatsSender {
 public:
  OfflineStatsReport();
  // The setup record's silent flag is ignored; SetOptions or SetUninstallInfo set it.
  OfflineStatsReport(const std::string& statsUrl, bool installMode, ReportSetupInfo setup);
  ~OfflineStatsReport();

  void SetStart();
  void SetResult(OfflineResultInfo result);
  void SetOptions(bool addPlan, bool createDesktop, bool autoInstall, bool runApp, bool changeInstallPath,
                  bool autoRunApp, bool silent, int32_t shellexeReturn);
  void SetUninstallInfo(UninstallInfo info);

  OfflineStatsFields GetFields() const;

  // The report's documents (report_builders.cpp).
  std::string GetStatus() const;
  CJsonDocument BuildStartJson() const;
  CJsonDocument BuildResultJson() const;

  // The sending sequences (report_sending.cpp); each true when the endpoint confirmed.
  bool SendStart();
  bool SendResult();

 protected:
  OfflineStatsFields report_;  // guarded by mutex_
};
