#include "reporting/report_records.h"

namespace {

const char* SwitchReasonWord(int32_t reason) {
  switch (reason) {
    case kSwitchForRepair: return "repair";
    case kSwitchAfterTimeout: return "timeOut";
    case kSwitchAfterFailure: return "fail";
    case kSwitchAsNewRange: return "success_new";
    default: return nullptr;
  }
}

}  // namespace

std::string BuildSwitchReasons(const std::vector<int32_t>& reasons) {
  std::string text;
  bool seen[4] = {false, false, false, false};
  for (int32_t reason : reasons) {
    const char* word = SwitchReasonWord(reason);
    if (!word || seen[reason]) continue;
    seen[reason] = true;
    text += word;
    text += ',';
  }
  return text;
}

void MarkBackupUse(ReportDownloadInfo& info, int32_t reason) {
  switch (reason) {
    case kSwitchForRepair: info.backupForRepair = true; break;
    case kSwitchAfterTimeout: info.backupAfterTimeout = true; break;
    case kSwitchAfterFailure: info.backupAfterFailure = true; break;
    case kSwitchAsNewRange: info.backupAsNewRange = true; break;
    default: break;
  }
}
