/*
 * Holds the host's context and callbacks for one run, set by BeginRun and cleared by EndRun, and
 * passes results and progress to them under one mutex. A report that races EndRun either reaches
 * the callbacks or finds them cleared. PercentPrinter's setters and Flush take the same mutex
 * before calling ReportLocked, which reads the callback globals, so two reports never interleave.
 */
#include "package/alone_console.h"

#include <mutex>

#include "foundation/log.h"

namespace alone {
namespace {

// Guards the callback globals and every PercentPrinter field; ReportLocked expects its caller to
// hold it.
std::mutex g_reportMutex;
void* g_context = nullptr;
AloneResultCallback g_onResult = nullptr;
AloneProgressCallback g_onProgress = nullptr;

}  // namespace

void BeginRun(void* context, AloneResultCallback onResult, AloneProgressCallback onProgress) {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  g_context = context;
  g_onResult = onResult;
  g_onProgress = onProgress;
}

void EndRun() {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  g_context = nullptr;
  g_onResult = nullptr;
  g_onProgress = nullptr;
}

void ReportResult(int code) {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  if (g_onResult) g_onResult(g_context, code);
}

void PrintLine(const std::string& text) { WriteLog("%s\n", text.c_str()); }

void PercentPrinter::SetTotal(uint64_t total) {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  total_ = total;
}

void PercentPrinter::SetCompleted(uint64_t completed) {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  // Threads of the library may report out of order; progress only rises.
  if (completed > completed_) completed_ = completed;
  ReportLocked(false);
}

void PercentPrinter::Flush() {
  std::lock_guard<std::mutex> lock(g_reportMutex);
  ReportLocked(true);
}

// Must run with g_reportMutex held. The first report is never throttled. After it, an unforced
// call within refresh_ of the last one does nothing, and a total of zero never reports.
void PercentPrinter::ReportLocked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && printedOnce_ && now - lastTime_ < refresh_) return;
  uint64_t value;
  if (total_ == kUnknownTotal) {
    value = completed_ / 1048576;
  } else if (total_ == 0) {
    return;
  } else {
    const uint64_t done = completed_ < total_ ? completed_ : total_;
    // Below about 1.8e17 the exact done*100/total is used; above that, done*100 would overflow 64
    // bits, so done is divided by total/100 instead. Example: done 50 and total 200 give
    // 50*100/200 = 25.
    value = done >= (~0ull / 100) ? done / (total_ / 100 ? total_ / 100 : 1) : done * 100 / total_;
  }
  // The time stamp advances even when the value is zero or unchanged, so the next unforced report
  // waits a full interval.
  printedOnce_ = true;
  lastTime_ = now;
  if (value == 0 || value == lastValue_) return;
  lastValue_ = value;
  // The 64-bit value is split into low and high halves. A run begun with a null context gets no
  // progress.
  if (g_context && g_onProgress)
    g_onProgress(g_context, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32));
}

}  // namespace alone
