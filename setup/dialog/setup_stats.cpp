// The statistics channel over the web-reporting sender.
#include "setup/dialog/setup_stats.h"

#include "reporting/stats_report.h"
#include "reporting/stats_sender.h"

namespace {

// Forwards each call to the StatsReport it was given. A null report makes the sends return false,
// the token call return 0, and the deadline do nothing, so callers need no null check.
class ReportStats : public ISetupStats {
 public:
  explicit ReportStats(StatsReport* report) : report_(report) {}

  bool SendOnline() override { return report_ && report_->SendOnline(); }
  bool SendInstallResult(ReportCloseInfo info) override { return report_ && report_->SendInstallResult(info); }
  int GetTokenFromCookies(const std::string& folder) override {
    return report_ ? report_->GetTokenFromCookies(folder) : 0;
  }
  // Read from the free function rather than from report_, so it answers even when report_ is null.
  std::string GetCachedWebToken() override { return ::GetCachedWebToken(); }
  void SetDeadline(std::chrono::steady_clock::time_point at) override {
    if (report_) report_->SetDeadline(at);
  }

 private:
  // Never deleted here; the report must outlive this channel.
  StatsReport* report_;
};

}  // namespace

std::shared_ptr<ISetupStats> MakeReportStats(StatsReport* report) { return std::make_shared<ReportStats>(report); }
