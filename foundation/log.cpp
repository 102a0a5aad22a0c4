/*
 * Keeps one process-wide ILog that appends time-stamped lines to a file reopened for every record,
 * and can forward each line to a callback. One mutex guards the instance pointer, the stored path
 * and callback, and each file write, so records from different threads land whole. Init sets the
 * path and the time origin and writes a start block. Until a non-empty path is set, WriteLine
 * writes no file but still calls the callback. WriteLog formats into a fixed buffer and goes
 * through GetLog, which creates the instance on first use.
 */
#include "foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/jfile.h"
#include "platform/system.h"

namespace {

// Held from opening the file until it is closed, so records never interleave.
std::mutex g_recordMutex;
ILog* g_instance = nullptr;

constexpr char kStartBlock[] = "\n\n----------------------------------------\n00:00:00 : Init Log OK.\n";

}  // namespace

ILog* ILog::GetInstance() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  if (!g_instance) g_instance = new ILog();
  return g_instance;
}

void ILog::ReleaseInstance() {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  delete g_instance;
  g_instance = nullptr;
}

ILog* GetLog() { return ILog::GetInstance(); }

bool ILog::Init(const wchar_t* path) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  path_ = path ? path : L"";
  startTick_ = platform::GetTickCount();
  JFile file;
  if (file.Open(path_.c_str(), JFile::kAppendText)) {
    file.SeekEnd();
    file.Write(kStartBlock, static_cast<int>(sizeof kStartBlock - 1));
    file.Close();
  }
  return true;
}

void ILog::SetCallback(LogLineCallback callback) {
  std::lock_guard<std::mutex> lock(g_recordMutex);
  callback_ = callback;
}

std::string ILog::FormatElapsedTime() const {
  // Unsigned difference: one wrap of the tick counter is harmless.
  const uint32_t elapsed = platform::GetTickCount() - startTick_;
  const uint32_t s = elapsed / 1000;
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "%02u:%02u:%02u : ", s / 3600, (s % 3600) / 60, s % 60);
  return prefix;
}

void ILog::WriteLine(const char* text) {
  if (!text) text = "";
  LogLineCallback callback;
  {
    std::lock_guard<std::mutex> lock(g_recordMutex);
    callback = callback_;
    JFile file;
    if (!path_.empty() && file.Open(path_.c_str(), JFile::kAppendText)) {
      file.SeekEnd();
      // One write per record: prefix, text and line feed arrive together.
      std::string record = FormatElapsedTime();
      record += text;
      record += '\n';
      file.Write(record.data(), static_cast<int>(record.size()));
      file.Close();
    }
  }
  // Called after the lock is released, so a callback that itself logs does not deadlock on the
  // non-recursive mutex.
  if (callback) callback(text);
}

void WriteLog(const char* format, ...) {
  char buffer[ILog::kRecordBufferSize] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  GetLog()->WriteLine(buffer);
}
