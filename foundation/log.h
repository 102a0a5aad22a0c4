// The process log: "install.log", one record per line with the time elapsed since Init.
#pragma once

#include <cstdint>
#include <string>

using LogLineCallback = void (*)(const char* text);

class ILog {
 public:
  static ILog* GetInstance();
  static void ReleaseInstance();

  virtual ~ILog() = default;

  // Stores the path, restarts the clock and appends the start block. Always true.
  bool Init(const wchar_t* path);
  void SetCallback(LogLineCallback callback);
  // "hh:mm:ss : " of the time since Init (hours may have more digits).
  std::string FormatElapsedTime() const;
  // Appends prefix + text + line feed, then hands the text to the callback.
  void WriteLine(const char* text);

  // Size of the record buffer of WriteLog, terminating NUL included.
  static constexpr size_t kRecordBufferSize = 13000;

 private:
  ILog() = default;

  std::wstring path_;
  uint32_t startTick_ = 0;
  LogLineCallback callback_ = nullptr;
};

ILog* GetLog();

// The program's one logging entry: printf formatting into a 13,000-byte record (longer
// records are cut), appended to the log.
void WriteLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
