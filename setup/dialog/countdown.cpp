/*
 * Produces the install countdown's ticks from one process-wide atomic counter that each tick reads
 * and decrements in one step.
 */
#include "setup/dialog/countdown.h"

#include <atomic>

#include "foundation/string_helpers.h"
#include "setup/texts/ui_text.h"

namespace {
std::atomic<int> g_countdown{kCountdownSeconds};
}

CountdownTick NextCountdownTick() {
  std::wstring label = GetUiText(52);
  // fetch_sub returns the value before the decrement, so the first tick shows 30 and the tick
  // showing 0 starts the install.
  const int shown = g_countdown.fetch_sub(1);
  ReplaceAllW(label, L"XXX", std::to_wstring(shown));
  return CountdownTick{label, shown - 1 < 0};
}

int GetCountdownCounter() { return g_countdown; }
void ResetCountdownForTesting() { g_countdown = kCountdownSeconds; }
