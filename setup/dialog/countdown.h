// The install countdown: one tick a second from 30 down to 0; the tick that shows 0 starts
// the install. The counter is process-wide and never reset, so it runs once per process.
#pragma once

#include <string>

struct CountdownTick {
  std::wstring label;  // the label text for this tick
  bool startInstall;   // the counter ran out on this tick
};

inline constexpr int kCountdownSeconds = 30;

// One tick: the label with the seconds left, then the counter goes down by one.
CountdownTick NextCountdownTick();

// Seconds the next tick will show.
int GetCountdownCounter();
void ResetCountdownForTesting();
