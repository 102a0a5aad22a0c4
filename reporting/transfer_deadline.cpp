/*
 * Holds a report's deadline as an atomic tick count of the steady clock, so one thread can set it
 * while transfer threads read it, and turns it into libcurl limits. LimitTransfer cuts the whole
 * and connection timeouts to what LeftMs leaves and installs StopAfterDeadline as the progress
 * callback. A deadline set or moved after curl_easy_perform began therefore still ends the
 * transfer at the next progress call. The default value, time_point::max, counts as no deadline.
 */
#include "reporting/transfer_deadline.h"

#include <algorithm>

namespace {

// libcurl calls it about once a second even while a connect hangs; non-zero stops the transfer.
int StopAfterDeadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // The pointer is the TransferDeadline that LimitTransfer gave to CURLOPT_XFERINFODATA; returning
  // 1 makes libcurl abort the transfer with a callback error.
  return static_cast<const TransferDeadline*>(deadline)->Passed() ? 1 : 0;
}

}  // namespace

// Raw ticks let a plain std::atomic carry the moment across threads; At and LeftMs rebuild the
// time_point from them.
void TransferDeadline::Set(Clock::time_point at) { at_ = at.time_since_epoch().count(); }

// While no deadline is set, at_ holds the largest tick count, so this stays false.
bool TransferDeadline::Passed() const { return Clock::now().time_since_epoch().count() >= at_.load(); }

TransferDeadline::Clock::time_point TransferDeadline::At() const {
  return Clock::time_point(Clock::duration(at_.load()));
}

long TransferDeadline::LeftMs(long capMs) const {
  const Clock::rep at = at_.load();
  // The unset sentinel returns the cap unchanged instead of measuring a distance to the clock's
  // maximum.
  if (at == Clock::time_point::max().time_since_epoch().count()) return capMs;
  const auto left = Clock::time_point(Clock::duration(at)) - Clock::now();
  // Rounding up keeps a remainder of 0.3 ms at 1 instead of 0, so a deadline not yet passed never
  // yields the no-limit value 0; 1500.2 ms left gives 1501.
  const long leftMs = static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
  // A passed deadline gives a negative count, clamped to 0; 30 s left under a 20000 cap gives
  // 20000.
  return std::clamp(leftMs, 0L, capMs);
}

bool LimitTransfer(CURL* curl, const TransferDeadline* deadline, long timeoutSeconds, long connectTimeoutSeconds) {
  // Milliseconds let the deadline cut the limits finely: 20 s and 10 s become 20000 and 10000.
  long totalMs = timeoutSeconds * 1000, connectMs = connectTimeoutSeconds * 1000;
  if (deadline) {
    totalMs = deadline->LeftMs(totalMs);
    // 0 would mean no limit at all to libcurl.
    if (totalMs <= 0 || deadline->Passed()) return false;
    // Connection set-up may not outlast the whole transfer: with 4000 ms left, both limits become
    // 4000.
    connectMs = std::min(connectMs, totalMs);
    // The callback reads the deadline object itself, so a later Set reaches a transfer already
    // running.
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &StopAfterDeadline);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<TransferDeadline*>(deadline));
    // libcurl calls the progress callback only while NOPROGRESS is off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  }
  // Without a deadline these are the caller's limits unchanged.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  return true;
}
