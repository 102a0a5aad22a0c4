/*
 * Wraps one zip reader handle. The Open calls replace it and the Extract and Get calls work
 * through it. Close, which the destructor also runs, releases the handle and resets it to null,
 * after which every call fails or returns zero. ExtractItem lends the caller's cancel flag to the
 * reader only while it runs.
 */
#include "package/junzip.h"

#include "package/zip_reader.h"

JUnzip::~JUnzip() { Close(); }

bool JUnzip::OpenMemory(const void* buffer, uint32_t length, const char* password) {
  Close();  // a second archive would otherwise leak the first
  m_handle = UnzipOpenMemory(buffer, length, password);
  return m_handle != nullptr;
}

bool JUnzip::OpenFile(const wchar_t* path, const char* password) {
  Close();
  m_handle = UnzipOpenFile(path, password);
  return m_handle != nullptr;
}

bool JUnzip::ExtractItem(const wchar_t* name, const wchar_t* target, const std::atomic<int>* cancel) {
  if (!m_handle || !name || !target) return false;
  UnzipSetCancelFlag(cancel);
  int index = -1;
  ZipReaderEntry entry;
  bool ok = UnzipFindItem(m_handle, name, true, &index, &entry) == kZipOk &&
            UnzipItemToFile(m_handle, index, target) == kZipOk;
  // The caller's flag may not outlive this call.
  UnzipSetCancelFlag(nullptr);
  return ok;
}

bool JUnzip::ExtractAll() {
  if (!m_handle) return false;
  ZipReaderEntry entry;
  // Index -1 asks for the archive-wide entry, whose index field holds the number of entries.
  if (UnzipGetItem(m_handle, -1, &entry) != kZipOk) return false;
  const int count = entry.index;
  bool ok = true;
  for (int i = 0; i < count; ++i) {
    // A failing entry makes the result false, but the loop still goes on to the remaining entries.
    if (UnzipGetItem(m_handle, i, &entry) != kZipOk || UnzipItemToFile(m_handle, i, entry.name) != kZipOk) ok = false;
  }
  return ok;
}

bool JUnzip::GetItems(std::vector<JUnzipItemInfo>* items) {
  if (!m_handle || !items) return false;
  items->clear();
  ZipReaderEntry entry;
  if (UnzipGetItem(m_handle, -1, &entry) != kZipOk) return false;
  const int count = entry.index;
  // Unreadable entries are skipped, so items may hold fewer than GetItemCount. Each kept item's
  // index stays its position in the archive.
  for (int i = 0; i < count; ++i)
    if (UnzipGetItem(m_handle, i, &entry) == kZipOk)
      items->push_back({i, static_cast<int64_t>(entry.uncompressedSize), entry.name});
  return true;
}

int JUnzip::GetItemCount() {
  if (!m_handle) return 0;
  ZipReaderEntry entry;
  return UnzipGetItem(m_handle, -1, &entry) == kZipOk ? entry.index : 0;
}

// Returns false when no archive is open.
bool JUnzip::SetBaseDir(const wchar_t* folder) { return m_handle && UnzipSetBaseDir(m_handle, folder) == kZipOk; }

bool JUnzip::Close() {
  if (m_handle) {
    UnzipClose(m_handle);
    m_handle = nullptr;
  }
  return true;
}
