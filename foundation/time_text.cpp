/*
 * Formats the current local time, a count of seconds and a byte count as short report texts.
 */
#include "foundation/time_text.h"

#include <cstdio>
#include <ctime>

std::string GetLocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's struct instead of a shared static one.
  localtime_r(&now, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d_%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

std::string GetDurationText(int seconds) {
  if (seconds < 0) return {};
  char buffer[32];
  // 3725 seconds gives "01:02:05".
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  return buffer;
}

void FormatByteSize(uint32_t bytes, char* out, size_t outSize) {
  if (!out || outSize == 0) return;
  // Exactly 1024 still prints "1024Byte", while 1536 prints "1.50KB".
  if (bytes <= 1024) {
    std::snprintf(out, outSize, "%dByte", static_cast<int>(bytes));
  } else if (bytes <= 1048576) {
    std::snprintf(out, outSize, "%.2fKB", bytes / 1024.0);
  } else {
    std::snprintf(out, outSize, "%.2fMB", bytes / 1048576.0);
  }
}

std::string FormatByteSize(int32_t bytes) {
  char buffer[64];
  // Negative counts take the first branch, so -5 prints "-5Byte".
  if (bytes <= 1024) {
    std::snprintf(buffer, sizeof buffer, "%dByte", bytes);
  } else if (bytes <= 1048576) {
    std::snprintf(buffer, sizeof buffer, "%.2fKB", bytes / 1024.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.2fMB", bytes / 1048576.0);
  }
  return buffer;
}
