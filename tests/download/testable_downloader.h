// Test access to the engine's internals, and the shortened timing the tests run with.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "download/downloader_curl.h"

// One callback call as it arrived: its three arguments and the steady-clock time, so tests can
// check both the order of events and the spacing between them.
struct RecordedEvent {
  int code;
  int value1;
  int value2;
  std::chrono::steady_clock::time_point at;
};

// Records progress callbacks that engine threads make while the test thread reads them, so every
// access goes through one mutex.
class EventLog {
 public:
  ProgressCallback Callback() {
    // The lambda captures this, so the EventLog must outlive every downloader that still holds the
    // callback.
    return [this](int code, int v1, int v2) {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({code, v1, v2, std::chrono::steady_clock::now()});
      return 1;
    };
  }
  // Returns a copy taken under the lock, so the caller can iterate over it while callbacks keep
  // appending.
  std::vector<RecordedEvent> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  // Counts over a snapshot from Events(), so the lock is held only while copying; with three
  // events of which two carry the code, it returns 2.
  int Count(int code) const {
    int n = 0;
    for (const RecordedEvent& e : Events()) n += e.code == code;
    return n;
  }

 private:
  // Mutable so that the const readers Events and Count can lock it.
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// Shortens the engine's periods and timeouts so that stall, retry and outage paths play out within
// a few seconds of test time.
inline DownloadTuning FastTuning() {
  DownloadTuning t;
  t.dispatchPeriodMs = 100;
  t.stallMs = 700;
  t.restartPauseMs = 0;
  t.lowSpeedTimeS = 2;
  t.probeConnectTimeoutMs = 1000;
  t.probeTimeoutMs = 3000;
  t.pingTimeoutMs = 300;
  t.outageLimitMs = 10000;  // well above a stalled transfer's end (low-speed time, a pass)
  t.retryPauseMs = 100;
  t.retryPauseMaxMs = 400;
  return t;
}

// The using-declarations make protected members of DownloaderCurl public, so tests can call
// dispatch, repair and hash steps directly and inspect the state they leave.
class TestableDownloader : public DownloaderCurl {
 public:
  // Stops and joins the engine threads before the base destructor runs, so no thread is still
  // using members of an object that is partly destroyed.
  ~TestableDownloader() override { StopAndJoin(); }
  using DownloaderCurl::backup_;
  using DownloaderCurl::cfg_;
  using DownloaderCurl::CheckHash;
  using DownloaderCurl::RepairData;
  using DownloaderCurl::RepairBlock;
  using DownloaderCurl::DispatchPass;
  using DownloaderCurl::Dispatch;
  using DownloaderCurl::InitDownload;
  using DownloaderCurl::HealthOf;
  using DownloaderCurl::clockFrom_;
  using DownloaderCurl::NoteDelivery;
  using DownloaderCurl::ResetMirrorHealth;
  using DownloaderCurl::StartRest;
  using DownloaderCurl::CheckFinish;
  using DownloaderCurl::lastRound_;
  using DownloaderCurl::StopAndJoin;
  using DownloaderCurl::stopRequested_;
  using DownloaderCurl::state_;
  using DownloaderCurl::errorCode_;
  using DownloaderCurl::repaired_;
  using DownloaderCurl::items_;
  using DownloaderCurl::itemsMutex_;
  using DownloaderCurl::plannedItems_;
  using DownloaderCurl::running_;
  using DownloaderCurl::total_;
  using DownloaderCurl::urls_;
  using DownloaderCurl::written_;
  // Threads started and not yet joined.
  size_t HeldThreads() {
    // Taken under threadsMutex_ so the count is consistent with threads being added or joined at
    // the same time.
    std::lock_guard<std::mutex> lock(threadsMutex_);
    return threads_.size();
  }
};
