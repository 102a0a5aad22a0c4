// The records through which the setup dialog feeds the statistics reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One mirror as the reports show it.
struct ReportUrlEntry {
  std::string url;
  bool valid = false;            // answered and reported the manifest's size; sent as "invalid" unchanged
  uint32_t pingTime = 0;         // milliseconds
  std::string domain;            // the mirror's host, ":port" kept
  bool networkNotFull = false;   // the capacity probe's answer; sent as "is_full" unchanged
  bool pingAnswered = false;
  int64_t manifestSize = 0;      // bytes
  int64_t remoteSize = 0;        // bytes; -1 when the size request failed
  int64_t downloadedKiB = 0;     // used links only
  std::string switchReasons;     // used links only: "repair,timeOut," ...
};

// What the setup dialog knows when it opens.
struct ReportSetupInfo {
  std::string uuid;
  std::string appId;
  std::string option;
  std::string source;
  std::string version;
  std::string logPath;
  std::string domain;
  std::string clientId;
  std::string productName;
  bool productIs64Bit = false;
  bool systemIs64Bit = false;
  bool silent = false;
  std::string installType;  // "new", "reinstall" or "overwrite"
};

// The download result.
struct ReportDownloadInfo {
  std::vector<ReportUrlEntry> allLinks;
  std::vector<ReportUrlEntry> usedLinks;
  double backupKiB = 0.0;
  bool downloadSucceeded = false;
  int32_t errorCode = 0;
  std::string errorName;
  int32_t curlResult = 0;
  std::string lastFailedLink;
  std::string repairLink;
  bool backupForRepair = false;
  bool backupAfterFailure = false;
  bool backupAfterTimeout = false;
  bool backupAsNewRange = false;
};

// The install result.
struct ReportInstallInfo {
  bool installSucceeded = false;
  int32_t errorCode = 0;
  std::string errorText;
  bool thankYouShown = false;
};

// The user's choices and how the dialog closed.
struct ReportCloseInfo {
  bool downloadDone = false;  // not read by the report
  bool autoInstall = false;
  bool runApp = false;
  bool changeInstallPath = false;
  bool addPlan = false;
  bool createDesktop = false;
  bool autoRunApp = false;
  int32_t shellexeReturn = -1;  // -1: the installed program was not run, the member is left out
  std::string closeWay;         // "other", "silent", "auto_run_app" or "restart"
};

// The uninstaller's answers for the offline report.
struct UninstallInfo {
  bool keep = true;  // keep the personal configuration; "full_uninstall" is its negation
  bool silent = false;
  std::string uninstallReason;
  std::string uninstallDetailReason;
  int32_t shellexeReturn = -1;
};

// The result of an offline install or uninstall.
struct OfflineResultInfo {
  bool succeeded = false;
  int32_t errorCode = 0;
  std::string errorText;
  bool thankYouShown = false;
};

// Reasons the downloader gives for switching a range to the backup mirror.
enum ReportSwitchReason : int32_t {  // named apart from the download engine's enum: both meet in the install flow
  kSwitchForRepair = 0,
  kSwitchAfterTimeout = 1,
  kSwitchAfterFailure = 2,
  kSwitchAsNewRange = 3,
};

// The switch-reasons text of a used link: each reason's word ("repair", "timeOut",
// "fail", "success_new") followed by ",", in order of first appearance, each word once.
// Unknown reasons are skipped.
std::string BuildSwitchReasons(const std::vector<int32_t>& reasons);
// Sets the backup-use flag of a download record that a switch reason stands for.
void MarkBackupUse(ReportDownloadInfo& info, int32_t reason);
