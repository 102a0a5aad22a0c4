/*
 * Installs a log callback that copies each record into one process-wide list, and can block the
 * writer of one chosen record until Release; every LogLines object shares this global state.
 */
#include "tests/support/log_lines.h"

#include <condition_variable>
#include <mutex>

#include "foundation/log.h"

namespace {

std::mutex g_mutex;
std::condition_variable g_wake;
std::vector<std::string> g_lines;
std::string g_holdText;  // empty: hold nothing
bool g_holding = false;
bool g_released = false;

// The log calls it outside its own lock, so a held writer holds no other writer up.
void Remember(const char* text) {
  std::unique_lock<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
  // A hold fires once: the text is cleared before waiting, so later matching records pass on.
  if (g_holdText.empty() || g_lines.back().find(g_holdText) == std::string::npos) return;
  g_holdText.clear();
  g_holding = true;
  // The wait releases g_mutex, so Lines and Holding still answer while a writer is held; HoldAt
  // resets g_released so an earlier Release does not free it.
  g_wake.wait(lock, [] { return g_released; });
  g_holding = false;
}

}  // namespace

LogLines::LogLines() {
  Clear();
  GetLog()->SetCallback(&Remember);
}

void LogLines::Clear() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.clear();
}

LogLines::~LogLines() {
  // Released before the callback is removed, so no writer is left waiting.
  Release();
  GetLog()->SetCallback(nullptr);
}

std::vector<std::string> LogLines::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}

void LogLines::HoldAt(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_holdText = text;
  g_released = false;
}

bool LogLines::Holding() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_holding;
}

void LogLines::Release() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_holdText.clear();
    g_released = true;
  }
  g_wake.notify_all();
}
