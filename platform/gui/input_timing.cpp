/*
 * Keeps one process-wide InputTiming behind a mutex; readers get a copy, never a half-written
 * setting.
 */
#include "platform/gui/input_timing.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
// Holds the header's desktop defaults until SetInputTiming replaces them.
InputTiming g_timing;

}  // namespace

InputTiming GetInputTiming() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_timing;
}

void SetInputTiming(const InputTiming& timing) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_timing = timing;
}

}  // namespace platform
