// Timing and size constants of the download engine. The defaults are the product's values;
// tests shrink the times.
#pragma once

#include <cstdint>

struct DownloadTuning {
  uint32_t dispatchPeriodMs = 2000;     // one dispatcher pass per period
  uint32_t stallMs = 6000;              // a range silent this long is moved
  double stallOffAbove = 0.9;           // no moves once this share of the file is written
  int64_t minSplitBytes = 512000;       // a range with fewer bytes left is not split
  uint32_t restartPauseMs = 20;         // pause before a restarted or moved range starts
  long lowSpeedLimit = 1;               // bytes/s ...
  long lowSpeedTimeS = 5;               // ... for this long fails a transfer
  long transferTimeoutS = 20000;        // whole-transfer limit of a range
  long probeConnectTimeoutMs = 5000;    // size request and capacity probe: connect limit
  long probeTimeoutMs = 15000;          // size request and capacity probe: total limit
  uint32_t pingTimeoutMs = 2000;        // each echo attempt
  int maxRepairRounds = 3;              // checks that may start block repairs
  uint32_t outageLimitMs = 60000;       // no byte written to the file for this long ends the download
  uint32_t retryPauseMs = 2000;         // a mirror that does not deliver is tried again after this ...
  uint32_t retryPauseMaxMs = 8000;      // ... doubling with each try up to this
  long receiveBufferBytes = 512 * 1024; // libcurl's receive buffer per transfer
};
