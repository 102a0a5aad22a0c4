// ZipArchiveReader: reads one zip archive from a file, a handle or memory through minizip's
// reading layer over our own byte source. Entries are opened raw: traditional decryption,
// inflating and the CRC check happen here. The flat API in zip_reader.h drives it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/zip_common.h"
#include "platform/file_handle.h"

struct ZipReaderEntry {
  int index;
  wchar_t name[260];
  uint32_t attributes;  // read-only 0x01, hidden 0x02, system 0x04, directory 0x10, archive 0x20
  int64_t accessTime;   // 100-nanosecond intervals since 1601-01-01, UTC
  int64_t creationTime;
  int64_t writeTime;
  int32_t compressedSize;
  int32_t uncompressedSize;
};

// The byte source under minizip.
struct ZipReaderSource {
  bool isHandle = false;
  bool canSeek = false;
  platform::FileHandle handle = platform::kInvalidFileHandle;
  bool readError = false;
  uint64_t startOffset = 0;
  bool ownsHandle = false;
  const uint8_t* memory = nullptr;
  uint64_t memoryLength = 0;
  uint64_t position = 0;  // memory position, or the handle position relative to startOffset
};

class ZipArchiveReader {
 public:
  explicit ZipArchiveReader(const char* password);
  ~ZipArchiveReader();
  ZipArchiveReader(const ZipArchiveReader&) = delete;
  ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;

  uint32_t OpenFile(const std::string& nativePath);
  uint32_t OpenHandle(platform::FileHandle handle);
  uint32_t OpenMemory(const void* data, uint32_t length);
  void Close();

  uint32_t GetItem(int index, ZipReaderEntry* entry);
  uint32_t FindItem(const std::wstring& name, bool ignoreCase, int* index, ZipReaderEntry* entry);
  uint32_t ItemToFile(int index, const std::wstring& target);
  uint32_t ItemToHandle(int index, platform::FileHandle handle);
  uint32_t ItemToMemory(int index, void* buffer, uint32_t length);
  uint32_t SetBaseDir(const std::wstring& folder);

  // Extraction stops after a piece when the flag points to 1 (process-wide).
  static void SetCancelFlag(const std::atomic<int>* flag);

  // The name cleaning: drops leading drives and separators and everything up to a
  // parent-folder step between separators.
  static std::wstring CleanName(std::wstring name);
  // True when a relative name would leave the folder it is placed in.
  static bool LeavesFolder(const std::wstring& name);

  static constexpr size_t kMaxName = 259;

 private:
  struct Stream;
  uint32_t OpenArchive();
  int Count();
  uint32_t GoTo(int index);
  uint32_t Describe(int index, ZipReaderEntry* entry);
  uint32_t OpenStream(int index);
  void CloseStream();
  // Reads the next decoded bytes; *got 0 with result 0 means the entry ended (CRC checked).
  uint32_t ReadStream(uint8_t* out, uint32_t length, uint32_t* got);
  uint32_t Extract(int index, platform::FileHandle output, bool* cancelled);
  uint32_t EnsureFolder(const std::string& base, const std::string& relative);

  void* m_unzip = nullptr;  // unzFile
  int m_current = -1;       // the entry minizip stands on
  int m_openIndex = -1;     // the entry open for piecewise reading
  bool m_cached = false;
  ZipReaderEntry m_cache{};
  std::string m_password;
  std::vector<uint8_t> m_buffer;
  std::string m_base;  // native, ends in "/"
  ZipReaderSource m_source;
  std::unique_ptr<Stream> m_stream;
};
