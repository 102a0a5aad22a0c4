// JUnzip: opens a zip archive and extracts its entries (offered by the package subsystem;
// the install flow unpacks with 7-Zip instead).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "package/zip_common.h"

struct JUnzipItemInfo {
  int index;
  int64_t size;  // the entry's size, sign-extended
  std::wstring name;
};

class JUnzip {
 public:
  JUnzip() = default;
  virtual ~JUnzip();
  JUnzip(const JUnzip&) = delete;
  JUnzip& operator=(const JUnzip&) = delete;

  // Both close an archive still open first.
  virtual bool OpenMemory(const void* buffer, uint32_t length, const char* password);
  virtual bool OpenFile(const wchar_t* path, const char* password);
  // Finds the entry (ignoring case) and extracts it to the target; the cancel flag is
  // polled after every piece and forgotten when the call returns.
  virtual bool ExtractItem(const wchar_t* name, const wchar_t* target, const std::atomic<int>* cancel);

  // Every entry under its own (cleaned) name below the base folder; false when any failed.
  bool ExtractAll();
  bool GetItems(std::vector<JUnzipItemInfo>* items);
  int GetItemCount();
  bool SetBaseDir(const wchar_t* folder);
  ZipApiHandle* GetHandle() const { return m_handle; }
  bool Close();

 private:
  ZipApiHandle* m_handle = nullptr;
};
