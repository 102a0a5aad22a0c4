// The statistics documents: the common frame (user information, "app", "install"), the
// per-link objects and their text forms, and the status derivation. The members of the
// report classes that build the blocks (StatsSender::BuildClientJson,
// StatsReport::BuildInstallJson, OfflineStatsReport::BuildResultJson, ...) live in
// report_builders.cpp and use what is declared here.
#pragma once

#include <string>

#include "foundation/json_document.h"
#include "reporting/report_records.h"
#include "reporting/stats_report.h"

// Where the "language" members get the user-interface language code ("ENU", "CHS", ...).
// The setup application hands in its lookup; until then the code is empty, as it is
// before a language is chosen.
void SetReportLanguageCodeSource(std::string (*source)());
std::string GetReportLanguageCode();

// The status of the final report from the install outcome, first matching row:
// "cancel", "donwload_cancel", "success", "install_cancel" (unpacking), "install_fail" (the
// unpack failed), "install_cancel" (downloaded, the unpack never began), "downLoad_fail".
// The cancels of a phase under way also name the end time to stamp (see
// StatsReport::GetInstallStatus).
struct InstallStatusDerivation {
  const char* status;
  bool stampDownloadEnd;
  bool stampInstallEnd;
};
InstallStatusDerivation DeriveInstallStatus(const StatsReportFields& fields);

// A report document: the user-information text parsed (an empty, invalid or non-object
// text starts an empty object), "user_info" when it has none, the client block with
// "install_way" (none when installWay is null) as "app", and the block under blockName.
CJsonDocument ComposeStatsDocument(const std::string& userInfoText, const CJsonDocument& userBlock,
                                   CJsonDocument clientBlock, const char* installWay, const std::string& blockName,
                                   const CJsonDocument& block);

// One mirror's object and text form in the all-links (used = false) or used-links list.
CJsonDocument BuildLinkJson(const ReportUrlEntry& entry, bool used);
std::string BuildLinkText(const ReportUrlEntry& entry, bool used);
