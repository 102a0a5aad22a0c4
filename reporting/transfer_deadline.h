// The moment by which the statistics transfers of one report must have ended. The setup
// dialog's close sets it: a transfer already under way sees it as well as every later one,
// so nothing the close and the exit wait for outlives it, however its host behaves.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>

class TransferDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  void Set(Clock::time_point at);
  bool Passed() const;
  // The moment; Clock::time_point::max() while none is set.
  Clock::time_point At() const;
  // What a transfer limited to capMs may still take: capMs while no deadline is set, else
  // at most what is left of it (0 once it has passed).
  long LeftMs(long capMs) const;

 private:
  std::atomic<Clock::rep> at_{Clock::time_point::max().time_since_epoch().count()};
};

// Sets a transfer's whole and connection time limits, each cut to what the deadline leaves
// (none: the limits as given), and makes the transfer stop once the deadline passes, also
// when it is set after the transfer began. False, with nothing set, once the deadline has
// passed: the transfer must not start.
bool LimitTransfer(CURL* curl, const TransferDeadline* deadline, long timeoutSeconds, long connectTimeoutSeconds);
