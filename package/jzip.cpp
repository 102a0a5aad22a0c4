/*
 * Holds one zip writer handle. Create opens it on a file, AddFile appends entries, and Close,
 * which the destructor also runs, finishes the archive and resets the handle.
 */
#include "package/jzip.h"

#include "package/zip_writer.h"
#include "platform/codepage.h"
#include "platform/file.h"

// The qualified call runs this class's own Close, which finishes an archive that is still open.
JZip::~JZip() { JZip::Close(); }

bool JZip::Create(const wchar_t* path, const char* password) {
  Close();
  m_handle = ZipCreateOnFile(path, password);
  return m_handle != nullptr;
}

bool JZip::AddFile(const wchar_t* sourcePath, const wchar_t* name) {
  if (!m_handle || !sourcePath || !platform::PathExists(platform::ToNativePath(sourcePath))) return false;
  ZipAddFromFile(m_handle, name, sourcePath);
  return true;
}

bool JZip::Reserved(void*) { return true; }

bool JZip::Close() {
  if (m_handle) {
    ZipFinish(m_handle);
    m_handle = nullptr;
  }
  return true;
}
