/*
 * Builds the JSON blocks of the online and offline statistics reports and frames them into one
 * document. Each builder copies the fields through GetFields and GetSenderFields and adds members
 * in a fixed order. Small helpers turn flags into "true"/"false" text or 1/0 numbers,
 * architectures into "x64"/"x86", and second stamps into durations. StatsReport::BuildInstallJson
 * is the one builder that changes state, since GetInstallStatus may stamp an end time.
 * ComposeStatsDocument then joins the user information, the "app" client block and one named
 * block.
 */
#include "reporting/report_builders.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/machine_id.h"
#include "foundation/system_queries.h"
#include "foundation/time_text.h"
#include "reporting/offline_stats_report.h"
#include "reporting/stats_keys.h"

namespace {

// Sent as the first member of the start, install, result and crash blocks.
constexpr int32_t kDataVersion = 3001;

// An atomic pointer, so the source can be set and read from different threads without a lock; it
// stays null until SetReportLanguageCodeSource is called.
std::atomic<std::string (*)()> g_languageSource{nullptr};

std::string TrueFalse(bool value) { return value ? "true" : "false"; }
// Link objects carry flags as 1/0 numbers, while the blocks carry them as "true"/"false" text.
int32_t OneZero(bool value) { return value ? 1 : 0; }
std::string Arch(bool is64Bit) { return is64Bit ? "x64" : "x86"; }

// The code and text of a failure, as "%1% - %2%" formats them.
std::string FailureReason(int32_t code, const std::string& text) { return std::to_string(code) + " - " + text; }

// Whole KiB as a 32-bit number, truncated toward zero; out of range values saturate
// instead of converting with undefined behaviour.
int32_t KiBToInt32(double kib) {
  if (std::isnan(kib)) return 0;
  // Example: 1536.7 gives 1536 and -3.9 gives -3. Anything from INT32_MAX up, such as 3e9, gives
  // INT32_MAX, and NaN gives 0.
  if (kib >= 2147483647.0) return INT32_MAX;
  if (kib <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(kib);
}

// Subtracts as unsigned 32-bit values, so the difference is taken modulo 2^32 with no signed
// overflow. For example, end 5 and start -6 give 11.
int32_t Seconds(int32_t end, int32_t start) {
  return static_cast<int32_t>(static_cast<uint32_t>(end) - static_cast<uint32_t>(start));
}

// How long a phase ran; 0 when its start or end was never stamped (0), since the other
// stamp alone would count from the machine's start instead.
int32_t PhaseSeconds(int32_t end, int32_t start) { return start == 0 || end == 0 ? 0 : Seconds(end, start); }

// The members both reports' start blocks open with.
CJsonDocument StartBlock(const ReportTextFields& f, bool systemIs64Bit) {
  CJsonDocument block;
  block.Add(statskey::kDataVersion, kDataVersion);
  block.Add(statskey::kUuid, f.uuid);
  block.Add(statskey::kOption, f.option);
  block.Add(statskey::kSource, f.source);
  block.Add(statskey::kSystemType, Arch(systemIs64Bit));
  block.Add(statskey::kLocaltime, GetLocalTimeText());
  // The status here is always "start"; the final status goes only into the install or result
  // block.
  block.Add(statskey::kInstallStatus, std::string("start"));
  return block;
}

// A duration as its seconds and its text form.
void AddDuration(CJsonDocument& block, const char* secondKey, const char* textKey, int32_t seconds) {
  block.Add(secondKey, seconds);
  block.Add(textKey, GetDurationText(seconds));
}

// The cookie-token use, with its result only when the token was used.
void AddCookieToken(CJsonDocument& block, const StatsSenderFields& sender) {
  block.Add(statskey::kUseCookiesToken, TrueFalse(sender.cookieTokenUsed));
  if (sender.cookieTokenUsed) block.Add(statskey::kUseCookiesTokenError, sender.cookieTokenResult);
}

// -1 means the installed program was not run: the member is left out.
void AddShellexeReturn(CJsonDocument& block, int32_t shellexeReturn) {
  if (shellexeReturn != -1) block.Add(statskey::kShellexeReturn, shellexeReturn);
}

// A report that never started is "cancel" whatever its result fields hold. After a start, only
// succeeded chooses between "success" and "failed".
std::string OfflineStatus(const OfflineStatsFields& f) {
  if (!f.started) return "cancel";
  return f.succeeded ? "success" : "failed";
}

// std::map iterates in key order, so the extras come out sorted, with all numbers before all
// texts. A key found in both maps is passed to Add twice.
void AddExtras(CJsonDocument& block, const std::map<std::string, int32_t>& numbers,
               const std::map<std::string, std::string>& texts) {
  for (const auto& [key, value] : numbers) block.Add(key, value);
  for (const auto& [key, value] : texts) block.Add(key, value);
}

void AddLinkList(CJsonDocument& block, const std::vector<ReportUrlEntry>& links, bool used, const char* arrayKey,
                 const char* textKey) {
  // The text form is the entries' texts joined with no separator. An empty list adds neither the
  // array nor the text.
  CJsonDocument array;
  std::string text;
  for (const ReportUrlEntry& entry : links) {
    array.Add(BuildLinkJson(entry, used));
    text += BuildLinkText(entry, used);
  }
  // An array that never got an element counts as empty.
  if (array.GetArraySize() > 0) {
    block.Add(arrayKey, array);
    block.Add(textKey, text);
  }
}

}  // namespace

// A null source makes GetReportLanguageCode return an empty code again.
void SetReportLanguageCodeSource(std::string (*source)()) { g_languageSource = source; }

std::string GetReportLanguageCode() {
  // The pointer is loaded once, so a concurrent change cannot slip in between the null check and
  // the call.
  std::string (*source)() = g_languageSource.load();
  return source ? source() : std::string();
}

InstallStatusDerivation DeriveInstallStatus(const StatsReportFields& f) {
  if (!f.started) return {"cancel", false, false};
  // A download still under way when the status is derived asks the caller to stamp the download
  // end. The status texts keep their exact spelling and case, since BuildInstallJson compares
  // against "downLoad_fail" and "install_fail" verbatim.
  if (!f.downloadFinished) return {"donwload_cancel", true, false};
  if (f.installSucceeded) return {"success", false, false};
  // An unpack still running asks the caller to stamp the install end. It is checked before
  // installFailed, so a report flagged as both installing and failed reads "install_cancel".
  if (f.installing) return {"install_cancel", false, true};
  if (f.installFailed) return {"install_fail", false, false};
  // Downloaded, and the unpack never began: the user closed in between, as a close is
  // what ends the installer with the package there.
  if (f.downloadSucceeded) return {"install_cancel", false, false};
  return {"downLoad_fail", false, false};
}

CJsonDocument ComposeStatsDocument(const std::string& userInfoText, const CJsonDocument& userBlock,
                                   CJsonDocument clientBlock, const char* installWay, const std::string& blockName,
                                   const CJsonDocument& block) {
  CJsonDocument root;
  // Only an object can take the report's members; anything else (null, an array, a number)
  // would make every Add fail and the report would go out empty.
  if (!userInfoText.empty() && root.Parse(userInfoText)) {
    // Serialises the parsed value again and checks its first character to tell an object from any
    // other JSON value.
    const std::string parsed = root.ToString();
    if (parsed.empty() || parsed[0] != '{') root.Clear();
  }
  CJsonDocument existing;
  // A "user_info" member already in the parsed text is kept, and userBlock is added only when Get
  // finds none.
  if (!root.Get("user_info", existing)) root.Add("user_info", userBlock);
  // clientBlock is taken by value, so adding "install_way" changes only this copy and not the
  // caller's block.
  if (installWay) clientBlock.Add(statskey::kInstallWay, std::string(installWay));
  root.Add("app", clientBlock);
  root.Add(blockName, block);
  return root;
}

CJsonDocument BuildLinkJson(const ReportUrlEntry& e, bool used) {
  CJsonDocument link;
  // The flags go in without inversion: "invalid" is 1 for a valid entry, and "is_full" is 1 when
  // networkNotFull is set.
  link.Add("invalid", OneZero(e.valid));
  link.Add("domain", e.domain);
  link.Add("ping_time", static_cast<int32_t>(e.pingTime));
  link.Add("ping", OneZero(e.pingAnswered));
  link.Add("is_full", OneZero(e.networkNotFull));
  // Byte sizes become whole KiB truncated toward zero; for example, 3000 bytes gives 2.
  link.Add("cfg_file_size_kb", static_cast<int32_t>(e.manifestSize / 1024));
  link.Add("web_file_size_kb", static_cast<int32_t>(e.remoteSize / 1024));
  if (used) {
    link.Add("download_file_size_kb", static_cast<int64_t>(e.downloadedKiB));
    // "switch_backup" is "true" whenever the switch-reason text is not empty.
    link.Add("switch_backup", TrueFalse(!e.switchReasons.empty()));
    link.Add("switch_backup_reason", e.switchReasons);
  }
  return link;
}

std::string BuildLinkText(const ReportUrlEntry& e, bool used) {
  // Example: domain "m1", valid, ping time 20, answered and networkNotFull set gives
  // "(domain-m1,invalid-1,ping_time-20,ping-1,is_full-0)".
  std::string text = "(domain-" + e.domain + ",invalid-" + std::to_string(OneZero(e.valid)) +
                     ",ping_time-" + std::to_string(e.pingTime) + ",ping-" + std::to_string(OneZero(e.pingAnswered)) +
                     ",is_full-" + std::to_string(OneZero(!e.networkNotFull));
  if (used) {
    // The wire format has no comma between the download_size value and "switch_backup".
    text += ",download_size-" + std::to_string(OneZero(e.downloadedKiB == 0)) +
            "switch_backup-" + std::to_string(OneZero(!e.switchReasons.empty())) +
            ",switch_backup_reason-" + e.switchReasons;
  }
  return text + ")";
}

// ---- StatsSender ----

CJsonDocument StatsSender::BuildClientJson(const std::string& appId, const std::string& version,
                                           const std::string& productName, const std::string& clientId,
                                           bool productIs64Bit) const {
  // One copy of the sender fields supplies appFrom. The language is the hooked source's code and
  // is empty until a source is set.
  const StatsSenderFields sender = GetSenderFields();
  CJsonDocument client;
  client.Add(statskey::kLanguage, GetReportLanguageCode());
  client.Add(statskey::kSystemVersion, GetOsShortName());
  client.Add(statskey::kId, appId);
  client.Add(statskey::kType, Arch(productIs64Bit));
  client.Add(statskey::kVersion, version);
  client.Add(statskey::kClientId, clientId);
  client.Add(statskey::kAppName, productName);
  client.Add(statskey::kAppFrom, sender.appFrom);
  client.Add(statskey::kMachineId, GetMacAddressString());
  return client;
}

CJsonDocument StatsSender::BuildUserJson(const std::string& mail, const std::string& token) const {
  CJsonDocument user;
  // Uses the same GetMacAddressString value as the client block, so both blocks name the machine
  // alike.
  user.Add(statskey::kMachineId, GetMacAddressString());
  user.Add(statskey::kMail, mail);
  user.Add(statskey::kTokenId, token);
  return user;
}

// ---- StatsReport ----

std::string StatsReport::GetInstallStatus() {
  // The time is read before the lock. Deriving and stamping then happen under one lock, so no
  // setter can change the fields between the decision and the stamp. The derivation ignores end
  // times, so each later call gives the same status and stamps the end again with the newer time.
  const int32_t now = StatsNowSeconds();
  std::lock_guard lock(mutex_);
  InstallStatusDerivation d = DeriveInstallStatus(report_);
  if (d.stampDownloadEnd) report_.downloadEnd = now;
  if (d.stampInstallEnd) report_.installEnd = now;
  return d.status;
}

CJsonDocument StatsReport::BuildAppJson() const {
  // The online start block is the common start members plus the install type and the silent flag.
  const StatsReportFields f = GetFields();
  CJsonDocument block = StartBlock(f, f.systemIs64Bit);
  block.Add(statskey::kInstallType, f.installType);
  block.Add(statskey::kSilent, TrueFalse(f.silent));
  return block;
}

CJsonDocument StatsReport::BuildInstallJson(ReportCloseInfo close) {
  // The durations come first, from the end times the sender's first derivation stamped.
  const StatsReportFields f = GetFields();
  const StatsSenderFields sender = GetSenderFields();
  const int32_t downloadSeconds = PhaseSeconds(f.downloadEnd, f.downloadStart);
  const int32_t installSeconds = PhaseSeconds(f.installEnd, f.installStart);
  // The app run time counts from onlineTime to closeTime and is 0 unless both are stamped.
  const int32_t runSeconds = PhaseSeconds(f.closeTime, f.onlineTime);
  // Runs after the copy was taken, so an end time stamped here shows only in later copies. The
  // status itself is derived from the current fields under the lock.
  const std::string status = GetInstallStatus();
  // The backup amount is a double of KiB, saturated into 32 bits once and used for both of its
  // members.
  const int32_t backupKiB = KiBToInt32(f.backupKiB);

  CJsonDocument block;
  block.Add(statskey::kDataVersion, kDataVersion);
  block.Add(statskey::kUuid, f.uuid);
  block.Add(statskey::kOption, f.option);
  block.Add(statskey::kSource, f.source);
  block.Add(statskey::kSystemLanguage, f.systemLanguage);
  block.Add(statskey::kSystemType, Arch(f.systemIs64Bit));
  block.Add(statskey::kInstallStatus, status);
  block.Add(statskey::kLocaltime, GetLocalTimeText());
  block.Add(statskey::kBackupDownload, TrueFalse(f.backupInUse));
  block.Add(statskey::kShowThankyou, TrueFalse(f.thankYouShown));
  block.Add(statskey::kDownloadLastError, f.downloadErrorName);
  block.Add(statskey::kInstallLastError, f.installErrorText);
  AddDuration(block, statskey::kDownloadSecond, statskey::kDownloadTimeString, downloadSeconds);
  AddDuration(block, statskey::kInstallSecond, statskey::kInstallTimeString, installSeconds);
  AddDuration(block, statskey::kAppRunSecond, statskey::kAppRuntimeString, runSeconds);
  block.Add(statskey::kProgressRate, f.progressRate);
  block.Add(statskey::kSpeedString, FormatByteSize(f.speed));
  block.Add(statskey::kAverageSpeedString, FormatByteSize(f.averageSpeed));
  block.Add(statskey::kSpeed, f.speed);
  block.Add(statskey::kAverageSpeed, f.averageSpeed);
  block.Add(statskey::kAutoInstall, TrueFalse(close.autoInstall));
  block.Add(statskey::kRunApp, TrueFalse(close.runApp));
  block.Add(statskey::kAutoRunApp, TrueFalse(close.autoRunApp));
  AddShellexeReturn(block, close.shellexeReturn);
  block.Add(statskey::kSilent, TrueFalse(f.silent));
  AddCookieToken(block, sender);
  block.Add(statskey::kChangeInstallPath, TrueFalse(close.changeInstallPath));
  block.Add(statskey::kAddPlan, TrueFalse(close.addPlan));
  block.Add(statskey::kCreateDesktop, TrueFalse(close.createDesktop));
  block.Add(statskey::kDownloadBakupSizeKb, backupKiB);
  block.Add(statskey::kVersion, f.version);
  // The endpoint expects this member twice.
  block.Add(statskey::kDownloadBakupSizeKb, backupKiB);
  block.Add(statskey::kRepairUseBakup, TrueFalse(f.backupForRepair));
  block.Add(statskey::kFailUseBakup, TrueFalse(f.backupAfterFailure));
  block.Add(statskey::kTimeoutUseBakup, TrueFalse(f.backupAfterTimeout));
  block.Add(statskey::kSuccessUseBakup, TrueFalse(f.backupAsNewRange));
  block.Add(statskey::kRepairLink, f.repairLink);
  block.Add(statskey::kCloseWay, close.closeWay);
  // Only a failure adds its details. A download failure adds the curl result, the last failed link
  // and the download code and name, while an install failure adds only its code and text. For
  // example, code 28 with text "timeout" gives "28 - timeout".
  if (status == "downLoad_fail") {
    block.Add(statskey::kCurlError, f.curlResult);
    block.Add(statskey::kLastFailLink, f.lastFailedLink);
    block.Add(statskey::kDetailFailureReason, FailureReason(f.downloadErrorCode, f.downloadErrorName));
  } else if (status == "install_fail") {
    block.Add(statskey::kDetailFailureReason, FailureReason(f.installErrorCode, f.installErrorText));
  }
  // The all-links list has no download members, while the used-links list carries the downloaded
  // size and switch reasons.
  AddLinkList(block, f.allLinks, false, statskey::kAllUrlInfo, statskey::kAllUrlInfoStr);
  AddLinkList(block, f.usedLinks, true, statskey::kUsedUrlInfo, statskey::kUsedUrlInfoStr);
  // The extras come after every fixed member.
  AddExtras(block, f.extraNumbers, f.extraTexts);
  return block;
}

CJsonDocument StatsReport::BuildCrashJson(const std::string& uuid, const std::string& id) const {
  // The crash block takes the first entry of the MAC list, or an empty id when the list is empty,
  // rather than GetMacAddressString as the other blocks do.
  const std::vector<std::string> macs = GetMacAddressList();
  CJsonDocument block;
  block.Add(statskey::kDataVersion, kDataVersion);
  block.Add(statskey::kMachineId, macs.empty() ? std::string() : macs.front());
  block.Add(statskey::kLanguage, GetReportLanguageCode());
  // An empty uuid is sent as "0000".
  block.Add(statskey::kUuid, uuid.empty() ? std::string("0000") : uuid);
  block.Add(statskey::kId, id);
  block.Add(statskey::kInstallStatus, std::string("crash"));
  return block;
}

// ---- OfflineStatsReport ----

std::string OfflineStatsReport::GetStatus() const {
  // Derives the status from one copy of the fields, the same rule BuildResultJson uses.
  return OfflineStatus(GetFields());
}

CJsonDocument OfflineStatsReport::BuildStartJson() const {
  const OfflineStatsFields f = GetFields();
  CJsonDocument block = StartBlock(f, f.systemIs64Bit);
  // Only install mode adds the install type, so an uninstall start block holds just the common
  // members.
  if (f.installMode) block.Add(statskey::kInstallType, f.installType);
  return block;
}

CJsonDocument OfflineStatsReport::BuildResultJson() const {
  const OfflineStatsFields f = GetFields();
  const StatsSenderFields sender = GetSenderFields();
  const std::string status = OfflineStatus(f);
  CJsonDocument block;
  block.Add(statskey::kDataVersion, kDataVersion);
  block.Add(statskey::kUuid, f.uuid);
  block.Add(statskey::kVersion, f.version);
  block.Add(statskey::kSystemLanguage, f.systemLanguage);
  block.Add(statskey::kSystemType, Arch(f.systemIs64Bit));
  block.Add(statskey::kLocaltime, GetLocalTimeText());
  block.Add(statskey::kInstallStatus, status);
  AddCookieToken(block, sender);
  // Install mode reports the chosen options and the failure detail. Uninstall mode reports the
  // silent flag, the full-uninstall flag, the program's return and the reasons.
  if (f.installMode) {
    block.Add(statskey::kOption, f.option);
    block.Add(statskey::kSource, f.source);
    block.Add(statskey::kAutoInstall, TrueFalse(f.autoInstall));
    block.Add(statskey::kRunApp, TrueFalse(f.runApp));
    block.Add(statskey::kSilent, TrueFalse(f.silent));
    AddShellexeReturn(block, f.shellexeReturn);
    // The auto-run choice is sent only for a run that was not silent.
    if (!f.silent) block.Add(statskey::kAutoRunApp, TrueFalse(f.autoRunApp));
    block.Add(statskey::kChangeInstallPath, TrueFalse(f.changeInstallPath));
    block.Add(statskey::kAddPlan, TrueFalse(f.addPlan));
    block.Add(statskey::kCreateDesktop, TrueFalse(f.createDesktop));
    block.Add(statskey::kShowThankyou, TrueFalse(f.thankYouShown));
    // Example: errorCode 5 with errorText "disk" gives "5 - disk". It is added only when the
    // status is "failed", so a report that never started gets none.
    if (status == "failed") block.Add(statskey::kDetailFailureReason, FailureReason(f.errorCode, f.errorText));
  } else {
    block.Add(statskey::kSilent, TrueFalse(f.silent));
    block.Add(statskey::kFullUninstall, TrueFalse(!f.keep));
    AddShellexeReturn(block, f.shellexeReturn);
    // The reasons are sent only for an uninstall that was not silent, and the detail reason only
    // when it is not empty.
    if (!f.silent) {
      block.Add(statskey::kUninstallReason, f.uninstallReason);
      if (!f.uninstallDetailReason.empty()) block.Add(statskey::kUninstallDetailReason, f.uninstallDetailReason);
    }
  }
  // Only a started report carries a duration, from endTime minus startTime.
  if (f.started) {
    AddDuration(block, statskey::kInstallSecond, statskey::kInstallTimeString, Seconds(f.endTime, f.startTime));
  }
  // Sent in both modes, and it is empty when SetResult never supplied a text.
  block.Add(statskey::kInstallLastError, f.errorText);
  AddExtras(block, f.extraNumbers, f.extraTexts);
  return block;
}
