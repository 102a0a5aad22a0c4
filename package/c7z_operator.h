// Turns the 7-Zip runner's reports into ProgressCallback events: 100 (percent done) and
// 101 (7-Zip result code).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "foundation/progress_callback.h"
#include "package/i7z_file_info_callback.h"

// The outcome of each operation comes back both as its return value and as events to the callback
// set with SetCallback; without a callback those events are dropped.
class C7ZOperator : public I7zFileInfoCallback {
 public:
  static constexpr int kEventProgress = 100;
  static constexpr int kEventResult = 101;

  void SetCallback(ProgressCallback callback) { callback_ = std::move(callback); }
  void OnProgress(uint32_t low, uint32_t high) override;
  void OnError(int32_t code) override;

  // releaseBytes: see C7zRunner::UnpackFromBuffer.
  bool UnpackFromBuffer(const void* bytes, size_t size, const char* outputFolder, const char* password,
                        std::string& errorText, bool deleteTemporary, const std::function<void()>& releaseBytes = {});
  bool UnpackFromFile(const char* archivePath, const char* outputFolder, const char* password, std::string& errorText);
  // Packs the folder's contents and passes no extra switches.
  bool Pack(const char* folder, const char* archivePath, const char* password);

  // The code from the last OnError, 0 before any; it is never reset between operations.
  int32_t LastCode() const { return lastCode_; }

 private:
  int32_t lastCode_ = 0;
  ProgressCallback callback_;
};
