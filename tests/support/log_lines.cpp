#include "tests/support/log_lines.h"

#include <mutex>

#include "foundation/log.h"

namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void Remember(const char* text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_lines.emplace_back(text);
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

LogLines::~LogLines() { GetLog()->SetCallback(nullptr); }

std::vector<std::string> LogLines::Lines() const {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_lines;
}
