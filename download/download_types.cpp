/*
 * Maps piece statuses and download error codes to their fixed names; each table is indexed by the
 * enum value, so its order must follow the enums in the header.
 */
#include "download/download_types.h"

namespace {
const char* const kStatusNames[] = {"E_Status_Runing", "E_Status_StopByDispatch", "E_Status_Fail",
                                    "E_Status_Succeed", "E_Status_Replaced"};
const char* const kErrorNames[] = {
    "NoError", "NoNeedDownload", "NeedUpdateDownload", "ConfigDownloadError", "ConfigLoadError",
    "ConfigLoadVersionError", "ConfigLoadFileSizeError", "ConfigLoadUrlSizeError", "ConfigLoadUrlError",
    "ConfigLoadHashSizeError", "ConfigLoadHashError", "DownloadCheckUrlError", "DownloadMallocError",
    "DownloadUrlCountError", "DownloadExeError", "DispatchSuccessError", "DispatchFailError",
    "DispatchTimeoutError", "RepairSuccessError", "RepairFailError", "RepairTimeoutError", "CheckHashError"};
}  // namespace

const char* GetPieceStatusName(const int32_t* status) {
  // A null pointer or any value outside 0-4 gives "Unknown"; status 5, for example, fails the size
  // check.
  if (status == nullptr || *status < 0 || *status >= static_cast<int32_t>(std::size(kStatusNames))) {
    return "Unknown";
  }
  return kStatusNames[*status];
}

std::string GetDownloadErrorName(int32_t code) {
  // Codes 0-21 index the table; anything else, such as -1 or 22, falls back to its decimal text.
  if (code >= 0 && code < static_cast<int32_t>(std::size(kErrorNames))) return kErrorNames[code];
  return std::to_string(code);
}
