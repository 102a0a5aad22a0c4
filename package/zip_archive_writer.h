// ZipArchiveWriter: writes one zip archive (32-bit sizes, no ZIP64) to a file, an open
// handle or memory; entries from files, handles, memory or as folders, stored or deflated,
// optionally with traditional encryption. The flat API in zip_writer.h drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "package/zip_common.h"
#include "platform/file_handle.h"

struct z_stream_s;

class ZipArchiveWriter {
 public:
  explicit ZipArchiveWriter(const char* password);
  ~ZipArchiveWriter();
  ZipArchiveWriter(const ZipArchiveWriter&) = delete;
  ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

  uint32_t CreateOnFile(const std::string& nativePath);
  uint32_t CreateOnHandle(platform::FileHandle handle);
  uint32_t CreateInMemory(void* buffer, uint32_t capacity);

  uint32_t AddFromFile(const std::wstring& name, const std::string* nativeSourcePath);
  uint32_t AddFromHandle(const std::wstring& name, platform::FileHandle handle, uint32_t length);
  uint32_t AddFromMemory(const std::wstring& name, const void* data, uint32_t length);
  uint32_t AddDirectory(const std::wstring& name);

  // Writes the central directory once; later additions get kZipErrEnded.
  uint32_t EndAdditions();
  bool AdditionsEnded() const { return m_directoryWritten; }
  // The memory archive and its length; kZipErrNotMemory for other outputs.
  uint32_t TakeMemory(void** data, uint32_t* length);
  // Releases what the writer opened or allocated (output handle, memory block).
  void Release();

  // Longest entry name, in characters and in UTF-8 bytes.
  static constexpr size_t kMaxNameLength = 259;
  // Sources from 2 GiB on cannot be described by the signed 32-bit sizes.
  static constexpr uint64_t kMaxSourceSize = 0x7FFFFFFF;

 private:
  enum class SourceKind { File, Handle, Memory, Folder };
  struct Entry {
    uint16_t versionMadeBy = 0x0B17;
    uint16_t versionNeeded = 20;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t dosStamp = 0;
    uint32_t crc = 0;
    uint32_t compressedSize = 0;
    uint32_t uncompressedSize = 0;
    uint16_t localFlags = 0;
    uint32_t externalAttributes = 0;
    uint32_t localHeaderOffset = 0;
    std::string name;  // UTF-8
    uint32_t unixTimes[3] = {0, 0, 0};  // modification, access, creation
  };
  struct Source {
    uint32_t attributes = 0;
    int64_t accessTime = 0, writeTime = 0, creationTime = 0;
    uint32_t dosStamp = 0;
    bool seekable = false;
    int64_t expectedSize = -1;
    uint64_t bytesRead = 0;
    uint32_t crc = 0;
    platform::FileHandle handle = platform::kInvalidFileHandle;
    bool ownsHandle = false;
    const uint8_t* memory = nullptr;
    uint32_t memoryLength = 0;
    uint32_t memoryPosition = 0;
    bool readError = false;
    bool tooLarge = false;
  };

  uint32_t AddEntry(const std::wstring& name, SourceKind kind, const std::string* path,
                    platform::FileHandle handle, const void* data, uint32_t length);
  uint32_t OpenSource(SourceKind kind, const std::string* path, platform::FileHandle handle,
                      const void* data, uint32_t length);
  uint32_t ReadSourceFacts();
  void StampNow();
  void CloseSource();
  long ReadSource(uint8_t* buffer, uint32_t size);

  // Every archive byte goes through Write; a failure is kept as the output error.
  bool Write(const void* data, uint32_t length);
  bool RawWrite(const void* data, uint32_t length);
  uint32_t SeekTo(uint64_t offset);
  static void PutCommonFields(std::string& h, const Entry& e, uint16_t flags, uint32_t extraLength);
  bool WriteLocalHeader(const Entry& e);
  bool WriteCentralHeader(const Entry& e);

  uint32_t StoreData(uint64_t* dataBytes);
  uint32_t DeflateData(uint64_t* dataBytes, Entry* e);

  std::string m_password;  // empty: none
  platform::FileHandle m_output = platform::kInvalidFileHandle;
  bool m_ownsOutput = false;
  bool m_ownsMemory = false;
  uint64_t m_baseOffset = 0;
  uint32_t m_outputError = 0;
  uint64_t m_written = 0;  // archive bytes so far (the base offset not included)
  bool m_canSeek = false;
  uint8_t* m_memory = nullptr;
  uint64_t m_position = 0;  // current output position, the base offset not included
  uint32_t m_memoryCapacity = 0;
  bool m_directoryWritten = false;
  uint32_t m_directoryResult = kZipOk;
  bool m_encrypting = false;
  std::unique_ptr<ZipCryptoKeys> m_keys;
  std::vector<uint8_t> m_scratch;
  std::vector<Entry> m_entries;
  std::unique_ptr<z_stream_s> m_deflate;
  bool m_deflateReady = false;
  Source m_source;
  std::vector<uint8_t> m_buffer;  // store copies and deflate output
  std::vector<uint8_t> m_input;   // deflate input
};
