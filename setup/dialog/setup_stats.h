// The statistics channel of the setup dialog: the sends of the web-reporting sender that
// the dialog's threads make. Tests replace it with a recording or a failing one.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "reporting/report_records.h"

class StatsReport;

class ISetupStats {
 public:
  virtual ~ISetupStats() = default;
  // The "online" event; true when it was delivered.
  virtual bool SendOnline() = 0;
  // The final report with the user's choices and the close reason; true when delivered.
  virtual bool SendInstallResult(ReportCloseInfo info) = 0;
  // Hands the install folder to the web-token client; its result code.
  virtual int GetTokenFromCookies(const std::string& folder) = 0;
  // The web token of the last user-information fetch; empty until one completed.
  virtual std::string GetCachedWebToken() = 0;
  // The close's deadline: from now on every send, one under way included, ends by then.
  // A channel without transfers of its own has nothing to end.
  virtual void SetDeadline(std::chrono::steady_clock::time_point) {}
};

// The channel over the web-reporting sender for this report.
std::shared_ptr<ISetupStats> MakeReportStats(StatsReport* report);
