// JZip: packs files into one zip archive on disk (the statistics report zips its logs).
#pragma once

#include "package/zip_common.h"

class JZip {
 public:
  JZip() = default;
  ~JZip();
  JZip(const JZip&) = delete;
  JZip& operator=(const JZip&) = delete;

  // Finishes an archive still open, then creates one at the path.
  virtual bool Create(const wchar_t* path, const char* password);
  // False without an archive or when the source is missing; otherwise true, even when the
  // entry could not be added.
  virtual bool AddFile(const wchar_t* sourcePath, const wchar_t* name);
  virtual bool Reserved(void* unused);
  virtual bool Close();

 private:
  ZipApiHandle* m_handle = nullptr;
};
