// Positional file I/O: writers at independent offsets share one descriptor without a
// shared file position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class PositionalFile {
 public:
  PositionalFile() = default;
  ~PositionalFile() { Close(); }
  PositionalFile(const PositionalFile&) = delete;
  PositionalFile& operator=(const PositionalFile&) = delete;

  // Creates or truncates the file for writing and reading, then sets its size.
  bool CreateSized(const std::string& path, int64_t size);
  // Opens an existing file for reading.
  bool OpenRead(const std::string& path);
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Writes all n bytes at offset (retrying short writes); the count written.
  size_t WriteAt(const void* data, size_t n, int64_t offset);
  // Reads up to n bytes at offset; the count read, or -1 on error.
  int64_t ReadAt(void* data, size_t n, int64_t offset);
  int64_t Size() const;
  // Closes; the close result (0 also when nothing was open).
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace platform
