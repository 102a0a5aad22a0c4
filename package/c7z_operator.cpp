/*
 * Each operation runs on a fresh C7zRunner that reports back to this object. The runner's progress
 * and result reports arrive in OnProgress and OnError, which write a debug line and pass them on
 * to the ProgressCallback as event 100 or 101; OnError also keeps the code for LastCode.
 */
#include "package/c7z_operator.h"

#include <cstdio>

#include "package/c7z_runner.h"
#include "platform/gui/window.h"

// Only the low 32 bits are used, cast to int, and high is dropped.
void C7ZOperator::OnProgress(uint32_t low, uint32_t high) {
  char text[64];
  std::snprintf(text, sizeof(text), "now pos is %d \n", static_cast<int>(low));
  platform::OutputDebugStringA(text);
  if (callback_) callback_(kEventProgress, static_cast<int>(low), 0);
}

void C7ZOperator::OnError(int32_t code) {
  char text[64];
  std::snprintf(text, sizeof(text), "\n!!! Error is %d \n", static_cast<int>(code));
  platform::OutputDebugStringA(text);
  // The code is kept even when no callback is set.
  lastCode_ = code;
  if (callback_) callback_(kEventResult, code, 0);
}

bool C7ZOperator::UnpackFromBuffer(const void* bytes, size_t size, const char* outputFolder, const char* password,
                                   std::string& errorText, bool deleteTemporary,
                                   const std::function<void()>& releaseBytes) {
  C7zRunner runner(this);
  return runner.UnpackFromBuffer(bytes, size, outputFolder, password, errorText, deleteTemporary, releaseBytes);
}

bool C7ZOperator::UnpackFromFile(const char* archivePath, const char* outputFolder, const char* password,
                                 std::string& errorText) {
  C7zRunner runner(this);
  return runner.UnpackFromFile(archivePath, outputFolder, password, errorText);
}

bool C7ZOperator::Pack(const char* folder, const char* archivePath, const char* password) {
  C7zRunner runner(this);
  return runner.Pack(folder, archivePath, password);
}
