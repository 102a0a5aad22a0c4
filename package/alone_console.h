// The process-wide state of one AloneMain run: the host's callbacks and context, the
// console texts, and the percent printer. 7-Zip calls progress from its own threads; every
// report to the host passes one lock, so the host sees one call at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

using AloneResultCallback = void (*)(void* context, int code);
using AloneProgressCallback = void (*)(void* context, uint32_t low, uint32_t high);

namespace alone {

// Result codes reported through the result callback.
enum ResultCode : int {
  kFatalError = 2,
  kOutOfMemory = 8,
  kBreak = 255,
  kPasswordAsked = 260,
  kItemDataError = 261,
  kArchivesWithErrors = 262,
  kRunnerFailure = 263,
};

void BeginRun(void* context, AloneResultCallback onResult, AloneProgressCallback onProgress);
void EndRun();

void ReportResult(int code);
// A console text; routed to the process log (the installer has no console).
void PrintLine(const std::string& text);

// Turns completed/total into the percent done (or MiB when the total is unknown) and hands
// changed non-zero values to the progress callback, at most every refresh interval.
class PercentPrinter {
 public:
  static constexpr uint64_t kUnknownTotal = ~0ull;
  explicit PercentPrinter(std::chrono::milliseconds refresh = std::chrono::milliseconds(200)) : refresh_(refresh) {}
  void SetTotal(uint64_t total);
  void SetCompleted(uint64_t completed);
  // Reports the final value whatever the time since the last one.
  void Flush();

 private:
  void ReportLocked(bool force);
  std::chrono::milliseconds refresh_;
  uint64_t total_ = kUnknownTotal;
  uint64_t completed_ = 0;
  uint64_t lastValue_ = 0;
  bool printedOnce_ = false;
  std::chrono::steady_clock::time_point lastTime_{};
};

}  // namespace alone
