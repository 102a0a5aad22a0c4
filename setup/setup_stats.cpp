// The statistics channel over the web-reporting sender.
#include "setup/setup_stats.h"

#include <atomic>

#include "foundation/log.h"
#include "reporting/stats_report.h"
#include "reporting/stats_sender.h"

namespace {

class ReportStats : public ISetupStats {
 public:
  explicit ReportStats(StatsReport* report) : report_(report) {}

  // The report documents and their upload are not part of this build yet: nothing is
  // delivered, and the callers' tries end as they do for an unreachable endpoint.
  bool SendOnline() override {
    LogOnce();
    return false;
  }
  bool SendInstallResult(ReportCloseInfo) override {
    LogOnce();
    return false;
  }
  int GetTokenFromCookies(const std::string&) override { return 0; }
  std::string GetCachedWebToken() override { return ::GetCachedWebToken(); }

 private:
  void LogOnce() {
    if (!logged_.exchange(true)) WriteLog("Statistics: no sender for the report documents.\n");
  }
  StatsReport* report_;
  std::atomic<bool> logged_{false};
};

}  // namespace

std::shared_ptr<ISetupStats> MakeReportStats(StatsReport* report) { return std::make_shared<ReportStats>(report); }
