// The transport of the statistics reports: the multipart upload to the statistics endpoint
// (with the zipped logs after a failure), the e-mail record post, the process-wide cached
// web token and the retry loop of the report threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "reporting/transfer_deadline.h"
#include "reporting/web_stats_manager.h"

// Time limits of each statistics transfer. What holds the dialog's close across all its
// tries is the report's deadline (TransferDeadline), which cuts these.
struct StatsUploadTuning {
  long timeoutSeconds = 20;        // whole transfer
  long connectTimeoutSeconds = 10; // connection set-up
};
StatsUploadTuning GetStatsUploadTuning();
void SetStatsUploadTuning(const StatsUploadTuning& tuning);

// The callers' retry policy: the online-report and close threads try up to ten times,
// pausing 500 ms after each failure.
struct ReportRetryTuning {
  int tries = 10;
  int pauseMs = 500;
};
ReportRetryTuning GetReportRetryTuning();
void SetReportRetryTuning(const ReportRetryTuning& tuning);
// Calls send until it returns true or the tries are used up; true when one call succeeded.
bool SendWithRetries(const std::function<bool()>& send);

// The web token of the last completed user-information fetch; empty at start.
std::string GetCachedWebToken();
void SetCachedWebToken(const std::string& token);

// libcurl write callback: appends size x count bytes to target; returns that count.
size_t CurlWriteToString(char* data, size_t size, size_t count, std::string* target);

// True only for a JSON reply whose member "result" is an object holding "res": true.
bool IsConfirmedStatsReply(const std::string& reply);

// Posts the form "index", "json_data" and, when filePath names an existing file,
// "upload_type" and "upload_file" to url + "?index=" + index. True when the endpoint
// confirmed the report; false at once when the deadline (if any) has passed.
bool UploadStatsReport(const std::string& url, const std::string& index, const std::string& document,
                       const std::string& uploadType, const std::string& filePath,
                       const TransferDeadline* deadline = nullptr);

struct EmailRecord {
  std::string url;
  std::string machineId;
  std::string email;
  std::string domain;
};
// Posts {"machine_id", "email", "domain"} as the single form part "json_data"; the reply is
// stored uninterpreted. False on a transfer error.
bool PostStatsEmailRecord(const EmailRecord& record, std::string& reply);

// The user-information client's configuration as the statistics sender fills it: no
// e-mail, no cache file, the region from the system language (Japanese "JPN", German
// "GER", else "ENU").
WebStatsConfig MakeSenderWebStatsConfig(const std::string& domain, const std::string& appId, bool productIs64,
                                        const std::string& machineId);
// The region of the web API for a LANGID (its primary language).
std::string RegionForLanguage(unsigned langId);

// Pause between the polls of the fetch and of the cookie request's wait (200 ms).
int GetUserInfoPollMs();
void SetUserInfoPollMs(int ms);

// One user-information fetch: runs the client's check to its end, or until the config's
// deadline passes, replaces the cached web token with the client's token (also when empty)
// and returns the user-information text; empty when the client could not be made.
std::string FetchUserInfoText(const WebStatsConfig& config, LogFunction log);
// Asks the web-token client for a token from cookies; result is left alone when the client
// could not be made. Logs the result.
void RequestTokenFromCookies(const WebStatsConfig& config, const std::string& folder, int* result, int* slot,
                             LogFunction log);
