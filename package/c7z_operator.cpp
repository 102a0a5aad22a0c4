#include "package/c7z_operator.h"

#include "package/c7z_runner.h"

void C7ZOperator::OnProgress(uint32_t low, uint32_t high) {
  if (callback_) callback_(kEventProgress, static_cast<int>(low), 0);
}

void C7ZOperator::OnError(int32_t code) {
  lastCode_ = code;
  if (callback_) callback_(kEventResult, code, 0);
}

bool C7ZOperator::UnpackFromBuffer(const void* bytes, size_t size, const char* outputFolder, const char* password,
                                   std::string& errorText, bool deleteTemporary) {
  C7zRunner runner(this);
  return runner.UnpackFromBuffer(bytes, size, outputFolder, password, errorText, deleteTemporary);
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
