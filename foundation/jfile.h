// JFile: the file wrapper through which the log, the unpacker and the XML documents open files.
#pragma once

#include <cstdint>
#include <cstdio>

class JFile {
 public:
  enum Flags : int {
    kRead = 1,
    kWrite = 2,
    kText = 0x100,
    kBinary = 0x200,
    kAppendText = kRead | kWrite | kText,  // 259, "at": the log
    kReadBinary = kRead | kBinary,         // 513, "rb"
    kWriteBinary = kWrite | kBinary,       // 514, "wb"
  };

  JFile() = default;
  virtual ~JFile();
  JFile(const JFile&) = delete;
  JFile& operator=(const JFile&) = delete;

  // Opens a wide path. A missing file is created (with its parent folders) only when
  // the write bit is set; otherwise the open fails with last error -1. The append mode
  // never follows a symbolic link at the last component (the open fails).
  bool Open(const wchar_t* path, int flags);
  void Close();
  int Read(void* buffer, int size);
  int Write(const void* buffer, int size);
  int64_t Seek(int64_t offset, int origin);
  int64_t Rewind() { return Seek(0, SEEK_SET); }
  int64_t SeekEnd() { return Seek(0, SEEK_END); }
  int64_t Tell();
  int64_t GetSize();
  int GetLastError() const { return lastError_; }
  bool IsOpen() const { return file_ != nullptr; }
  // The open file's descriptor (-1 when closed), for copies that must read this very file.
  int Descriptor() const;

  // The fopen mode the flags build ("at", "rb", "wb", ...); empty when they make no valid mode.
  static const char* ModeFromFlags(int flags);

 private:
  FILE* file_ = nullptr;
  int lastError_ = 0;
};
