/*
 * Writes a zip archive to a new file, to an already open handle or into a memory buffer, one entry
 * at a time, then ends it with the central directory. Each Add call goes through AddEntry, which
 * opens a source with OpenSource, writes a local header, optionally a 12-byte traditional
 * encryption header, then stores or deflates the data through Write and RawWrite. When the output
 * can seek and no password is set, the local header is rewritten with the final CRC and sizes;
 * otherwise a data descriptor follows the data. Finished entries wait in m_entries until
 * EndAdditions writes their central headers and the end record, and TakeMemory ends the archive
 * and returns the buffer.
 */
#include "package/zip_archive_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "foundation/text_conversion.h"
#include "platform/system.h"

namespace {

// Size of both m_buffer and m_input, so each source read and each chunk of deflate output is at
// most 16384 bytes.
constexpr uint32_t kIoBufferSize = 16384;
// Local extra field: "UT" (2) + its length (2) + flag byte (1) + three 4-byte times (12) = 17; the
// central one has a single time, so 2 + 2 + 1 + 4 = 9.
constexpr uint32_t kLocalExtraLength = 17;
constexpr uint32_t kCentralExtraLength = 9;
// External attributes given to memory sources and to handles whose position cannot be read, since
// no file facts exist for them.
constexpr uint32_t kMemorySourceAttributes = 0x80000000u;
constexpr uint32_t kFolderAttributes = 0x41C00010u;
// Offsets and sizes in the headers are 32-bit fields.
constexpr uint64_t kMaxArchiveOffset = 0xFFFFFFFFu;

// Little-endian: Put16(out, 0x1234) appends 0x34, then 0x12.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first, so 0x11223344 becomes the bytes 44 33 22 11.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Chooses storing over deflating when the last suffix, lowercased, is an archive type: "A.TGZ"
// gives ".tgz" and is stored, "a.tar.gz" gives ".gz", and "readme" has no dot and is deflated.
bool IsStoredSuffix(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string suffix = name.substr(dot);
  for (char& c : suffix)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static const char* const kStored[] = {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
  for (const char* s : kStored)
    if (suffix == s) return true;
  return false;
}

}  // namespace

// A null password becomes empty, which turns encryption off for every entry.
ZipArchiveWriter::ZipArchiveWriter(const char* password)
    : m_password(password ? password : ""), m_buffer(kIoBufferSize) {}

// deflateEnd runs only after a successful deflateInit2, which is what sets m_deflateReady.
ZipArchiveWriter::~ZipArchiveWriter() {
  CloseSource();
  if (m_deflateReady) deflateEnd(m_deflate.get());
  Release();
}

// ---- Creating ----

uint32_t ZipArchiveWriter::CreateOnFile(const std::string& nativePath) {
  // Refused once any output is set, anything was written or an error or the end record exists, so
  // each writer creates one archive.
  if (m_output != platform::kInvalidFileHandle || m_memory || m_written || m_outputError || m_directoryWritten)
    return kZipErrNotInitialised;
  m_output = platform::CreateFileForWriting(nativePath);
  if (m_output == platform::kInvalidFileHandle) return kZipErrOpenFile;
  m_ownsOutput = true;
  m_canSeek = true;
  m_baseOffset = 0;
  return kZipOk;
}

uint32_t ZipArchiveWriter::CreateOnHandle(platform::FileHandle handle) {
  if (m_output != platform::kInvalidFileHandle || m_memory || m_written || m_outputError || m_directoryWritten)
    return kZipErrNotInitialised;
  if (!platform::IsFileHandleOpen(handle)) return kZipErrArguments;
  uint64_t position = 0;
  // A handle whose position cannot be read is treated as not seekable, with base offset 0, and
  // every entry then gets a data descriptor.
  m_canSeek = platform::GetFilePosition(handle, &position);
  // Offsets in the archive count from the start of the handle's file and must fit 32 bits.
  if (position > kMaxArchiveOffset) return kZipErrArguments;
  m_baseOffset = m_canSeek ? position : 0;
  m_output = handle;
  m_ownsOutput = false;
  return kZipOk;
}

// A null buffer makes the writer calloc its own, owned and freed by Release; a caller's buffer is
// never freed.
uint32_t ZipArchiveWriter::CreateInMemory(void* buffer, uint32_t capacity) {
  if (m_output != platform::kInvalidFileHandle || m_memory || m_written || m_outputError || m_directoryWritten)
    return kZipErrNotInitialised;
  if (capacity == 0) return kZipErrMemorySize;
  if (buffer) {
    m_memory = static_cast<uint8_t*>(buffer);
  } else {
    m_memory = static_cast<uint8_t*>(std::calloc(capacity, 1));
    if (!m_memory) return kZipErrNoMemory;
    m_ownsMemory = true;
  }
  m_memoryCapacity = capacity;
  m_canSeek = true;
  return kZipOk;
}

// Clears the handle and pointer after closing or freeing, so a later call does no more.
void ZipArchiveWriter::Release() {
  if (m_ownsOutput && m_output != platform::kInvalidFileHandle) platform::CloseFileHandle(m_output);
  m_output = platform::kInvalidFileHandle;
  m_ownsOutput = false;
  if (m_ownsMemory) std::free(m_memory);
  m_memory = nullptr;
  m_ownsMemory = false;
}

// ---- Output ----

bool ZipArchiveWriter::RawWrite(const void* data, uint32_t length) {
  // Only the first failure is kept in m_outputError; later ones leave it unchanged.
  if (!m_memory && m_output == platform::kInvalidFileHandle) {
    if (!m_outputError) m_outputError = kZipErrNotInitialised;
    return false;
  }
  // Every offset and size in the archive is 32-bit: nothing may be written past 4 GiB.
  if (m_baseOffset + m_position + length > kMaxArchiveOffset) {
    if (!m_outputError) m_outputError = kZipErrWrite;
    return false;
  }
  if (m_memory) {
    // The archive must end at least one byte before the end of the buffer.
    if (m_position + length >= m_memoryCapacity) {
      if (!m_outputError) m_outputError = kZipErrMemorySize;
      return false;
    }
    std::memcpy(m_memory + m_position, data, length);
  } else {
    long n = platform::WriteToFile(m_output, data, length);
    if (n != static_cast<long>(length)) {
      if (!m_outputError) m_outputError = kZipErrWrite;
      return false;
    }
  }
  // m_position follows seeks too; callers keep m_written separately as the archive's total length.
  m_position += length;
  return true;
}

// Headers go to RawWrite and stay plain; only entry data passes through the keys, whose state
// changes with each byte, so bytes must be encrypted in output order.
bool ZipArchiveWriter::Write(const void* data, uint32_t length) {
  if (!m_encrypting) return RawWrite(data, length);
  if (m_scratch.size() < length) m_scratch.resize(length);
  const auto* in = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) m_scratch[i] = m_keys->Encrypt(in[i]);
  return RawWrite(m_scratch.data(), length);
}

// The offset counts from the archive start; on a handle the file position adds m_baseOffset.
uint32_t ZipArchiveWriter::SeekTo(uint64_t offset) {
  if (!m_canSeek) return kZipErrSeek;
  if (m_memory) {
    if (offset >= m_memoryCapacity) return kZipErrMemorySize;
  } else if (!platform::SetFilePosition(m_output, m_baseOffset + offset)) {
    return kZipErrSeek;
  }
  m_position = offset;
  return kZipOk;
}

// The run of fields the local and the central header share, from the version needed to
// the extra field's length; the two headers differ only in the flags and extra length.
void ZipArchiveWriter::PutCommonFields(std::string& h, const Entry& e, uint16_t flags, uint32_t extraLength) {
  Put16(h, e.versionNeeded);
  Put16(h, flags);
  Put16(h, e.method);
  Put32(h, e.dosStamp);
  Put32(h, e.crc);
  Put32(h, e.compressedSize);
  Put32(h, e.uncompressedSize);
  Put16(h, static_cast<uint32_t>(e.name.size()));
  Put16(h, extraLength);
}

// 4-byte signature + 26 common bytes = 30, then name and the 17-byte extra field; AddEntry counts
// the same 30 + name + 17.
bool ZipArchiveWriter::WriteLocalHeader(const Entry& e) {
  std::string h;
  Put32(h, 0x04034B50u);
  PutCommonFields(h, e, e.localFlags, kLocalExtraLength);
  h += e.name;
  h += "UT";
  Put16(h, 13);
  // Flag 7 declares all three times, which follow in write, access, creation order.
  h.push_back(7);
  for (uint32_t t : e.unixTimes) Put32(h, t);
  return RawWrite(h.data(), static_cast<uint32_t>(h.size()));
}

// 4 signature + 2 version + 26 common + 3×2 + 4 attributes + 4 offset = 46 fixed bytes; the extra
// field still has flag 7 but carries only the write time.
bool ZipArchiveWriter::WriteCentralHeader(const Entry& e) {
  std::string h;
  Put32(h, 0x02014B50u);
  Put16(h, e.versionMadeBy);
  PutCommonFields(h, e, e.flags, kCentralExtraLength);
  Put16(h, 0);  // comment
  Put16(h, 0);  // disk
  Put16(h, 0);  // internal attributes: binary
  Put32(h, e.externalAttributes);
  Put32(h, e.localHeaderOffset);
  h += e.name;
  h += "UT";
  Put16(h, 5);
  h.push_back(7);
  Put32(h, e.unixTimes[0]);
  return RawWrite(h.data(), static_cast<uint32_t>(h.size()));
}

// ---- Sources ----

void ZipArchiveWriter::StampNow() {
  int64_t now = LocalWallClockAsUnixTime();
  m_source.accessTime = m_source.writeTime = m_source.creationTime = now;
  m_source.dosStamp = DosStampFromUnixTime(now);
}

// The low byte holds DOS-style bits and the high 16 bits a Unix-style mode; a writable regular
// file gives mode 0x8180 and DOS 0x20, so 0x81800020.
uint32_t ZipArchiveWriter::ReadSourceFacts() {
  platform::FileHandleFacts facts;
  if (!platform::GetFileHandleFacts(m_source.handle, &facts)) return kZipErrOpenFile;
  uint32_t dos = (facts.readOnly ? 0x01u : 0) | (facts.directory ? 0x10u : 0x20u);
  uint32_t mode = (facts.directory ? 0x4000u : 0x8000u) | 0x0100u | (facts.readOnly ? 0 : 0x0080u);
  m_source.attributes = mode << 16 | dos;
  // The size check comes after the attributes are set but before the size is stored.
  if (facts.size > kMaxSourceSize) return kZipErrArguments;
  m_source.expectedSize = static_cast<int64_t>(facts.size);
  m_source.accessTime = facts.accessTime;
  m_source.writeTime = facts.writeTime;
  m_source.creationTime = facts.creationTime;
  // The platform gives the write time in UTC; the stamp is not shifted to local time.
  m_source.dosStamp = DosStampFromUnixTime(facts.writeTime);
  return kZipOk;
}

// Resets m_source first, so the CRC, byte count and error flags start fresh for every entry.
uint32_t ZipArchiveWriter::OpenSource(SourceKind kind, const std::string* path, platform::FileHandle handle,
                                      const void* data, uint32_t length) {
  m_source = Source();
  switch (kind) {
    case SourceKind::File:
      if (!path) return kZipErrArguments;
      handle = platform::OpenFileForReading(*path);
      if (handle == platform::kInvalidFileHandle) return kZipErrOpenFile;
      m_source.ownsHandle = true;
      // A file falls through to the handle case with ownsHandle set, so CloseSource closes it on
      // every later failure.
      [[fallthrough]];
    case SourceKind::Handle: {
      if (!platform::IsFileHandleOpen(handle)) return kZipErrArguments;
      m_source.handle = handle;
      uint64_t position;
      if (platform::GetFilePosition(handle, &position)) {
        uint32_t code = ReadSourceFacts();
        // Seekable handles are rewound to 0, so the whole file is read whatever its position was.
        if (code == kZipOk && !platform::SetFilePosition(handle, 0)) code = kZipErrOpenFile;
        if (code != kZipOk) {
          CloseSource();
          return code;
        }
        m_source.seekable = true;
      } else {
        if (length > kMaxSourceSize) {
          CloseSource();
          return kZipErrArguments;
        }
        m_source.attributes = kMemorySourceAttributes;
        // The caller's length is only the expected size here; 0 means unknown (-1), which AddEntry
        // writes as 0xFFFFFFFF in the first local header.
        m_source.expectedSize = length ? static_cast<int64_t>(length) : -1;
        StampNow();
      }
      return kZipOk;
    }
    case SourceKind::Memory:
      if (!data || length == 0 || length > kMaxSourceSize) return kZipErrArguments;
      m_source.memory = static_cast<const uint8_t*>(data);
      m_source.memoryLength = length;
      m_source.attributes = kMemorySourceAttributes;
      m_source.expectedSize = length;
      m_source.seekable = true;
      StampNow();
      return kZipOk;
    case SourceKind::Folder:
      m_source.attributes = kFolderAttributes;
      m_source.expectedSize = 0;
      StampNow();
      return kZipOk;
  }
  return kZipErrArguments;
}

void ZipArchiveWriter::CloseSource() {
  if (m_source.ownsHandle && m_source.handle != platform::kInvalidFileHandle)
    platform::CloseFileHandle(m_source.handle);
  m_source.handle = platform::kInvalidFileHandle;
  m_source.ownsHandle = false;
}

// Returns the byte count, 0 at the end, or -1 on a read failure or when the running total passes
// kMaxSourceSize; the CRC covers the plain bytes before any encryption.
long ZipArchiveWriter::ReadSource(uint8_t* buffer, uint32_t size) {
  long got;
  if (m_source.memory) {
    uint32_t left = m_source.memoryLength - m_source.memoryPosition;
    got = static_cast<long>(size < left ? size : left);
    std::memcpy(buffer, m_source.memory + m_source.memoryPosition, static_cast<size_t>(got));
    m_source.memoryPosition += static_cast<uint32_t>(got);
  } else if (m_source.handle != platform::kInvalidFileHandle) {
    got = platform::ReadFromFile(m_source.handle, buffer, size);
    if (got < 0) {
      // A failed read must not pass for the end of the file: the entry would be cut short.
      m_source.readError = true;
      return -1;
    }
  } else {
    // Folders have no memory or handle and read as empty.
    return 0;
  }
  m_source.bytesRead += static_cast<uint64_t>(got);
  // The running total is checked, so a handle that grows past its reported size is still stopped.
  if (m_source.bytesRead > kMaxSourceSize) {
    m_source.tooLarge = true;
    return -1;
  }
  m_source.crc = ZipCrc32(m_source.crc, buffer, static_cast<uint32_t>(got));
  return got;
}

// ---- Entry data ----

uint32_t ZipArchiveWriter::StoreData(uint64_t* dataBytes) {
  // Copies until the source ends; a source failure also comes back as kZipErrWrite, and dataBytes
  // counts only bytes written.
  for (;;) {
    long n = ReadSource(m_buffer.data(), kIoBufferSize);
    if (n < 0) return kZipErrWrite;
    if (n == 0) return kZipOk;
    if (!Write(m_buffer.data(), static_cast<uint32_t>(n))) return m_outputError ? m_outputError : kZipErrWrite;
    *dataBytes += static_cast<uint64_t>(n);
  }
}

uint32_t ZipArchiveWriter::DeflateData(uint64_t* dataBytes, Entry* e) {
  // The stream is created once and reset for each later entry; windowBits -15 gives raw deflate
  // with no zlib header or trailer.
  if (!m_deflateReady) {
    m_deflate = std::make_unique<z_stream_s>();
    std::memset(m_deflate.get(), 0, sizeof(z_stream_s));
    // Level 8: lazy matching, good 32, lazy 128, nice 258, chain 1024; raw stream, 32 KiB window.
    if (deflateInit2(m_deflate.get(), 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      m_deflate.reset();
      return kZipErrFlate;
    }
    m_deflateReady = true;
  } else if (deflateReset(m_deflate.get()) != Z_OK) {
    return kZipErrFlate;
  }
  e->flags |= 2;  // level 8 is marked as maximum compression
  if (m_input.empty()) m_input.resize(kIoBufferSize);
  z_stream_s* z = m_deflate.get();
  int flush;
  do {
    long n = ReadSource(m_input.data(), kIoBufferSize);
    if (n < 0) return kZipErrWrite;
    // A zero-byte read switches to Z_FINISH, which flushes the rest of the stream in this pass.
    flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    z->next_in = m_input.data();
    z->avail_in = static_cast<uInt>(n);
    // Output is drained until deflate leaves room in the buffer, meaning nothing more is pending
    // for this input.
    do {
      z->next_out = m_buffer.data();
      z->avail_out = kIoBufferSize;
      int rc = deflate(z, flush);
      if (rc == Z_STREAM_ERROR) return kZipErrFlate;
      uint32_t have = kIoBufferSize - z->avail_out;
      if (have && !Write(m_buffer.data(), have)) return m_outputError ? m_outputError : kZipErrWrite;
      *dataBytes += have;
    } while (z->avail_out == 0);
    // Input deflate left unconsumed would be lost with the next read, so it counts as failure.
    if (z->avail_in != 0) return kZipErrFlate;
  } while (flush != Z_FINISH);
  return kZipOk;
}

// ---- Adding ----

uint32_t ZipArchiveWriter::AddEntry(const std::wstring& wideName, SourceKind kind, const std::string* path,
                                    platform::FileHandle handle, const void* data, uint32_t length) {
  // An earlier output error blocks every further add, and so does a written end record.
  if (m_outputError) return kZipErrPrevious;
  if (m_directoryWritten) return kZipErrEnded;
  const bool folder = kind == SourceKind::Folder;
  // Folders are never encrypted; encrypted entries carry a 12-byte header counted in the
  // compressed size.
  const bool encrypt = !m_password.empty() && !folder;
  const uint32_t overhead = encrypt ? 12 : 0;

  // Names that do not fit are refused rather than cut in the middle of a character.
  if (wideName.empty() || wideName.size() > kMaxNameLength) return kZipErrArguments;
  // Backslashes become '/' before UTF-8 conversion, and a folder name gets a trailing '/', so
  // L"docs" becomes "docs/".
  std::wstring slashed = wideName;
  for (wchar_t& c : slashed)
    if (c == L'\\') c = L'/';
  std::string name = WideStringToUtf8(slashed);
  if (folder && name.back() != '/') name += '/';
  // Checked again after conversion because one wide character can take several UTF-8 bytes.
  if (name.size() > kMaxNameLength) return kZipErrArguments;
  // The end record counts entries in 16 bits.
  if (m_entries.size() >= 0xFFFF) return kZipErrWrite;

  const uint16_t method = (folder || IsStoredSuffix(name)) ? 0 : 8;
  uint32_t code = OpenSource(kind, path, handle, data, length);
  if (code != kZipOk) return code;

  Entry e;
  // Bit 3 (8) marks a data descriptor and bit 0 (1) encryption; bit 3 is cleared later only if the
  // local header is rewritten.
  e.flags = encrypt ? 9 : 8;
  e.localFlags = e.flags;
  e.method = method;
  e.dosStamp = m_source.dosStamp;
  const bool sizeKnown = m_source.expectedSize >= 0;
  // First guesses for the local header: a stored 1000-byte source with a password gives 1012;
  // deflated entries start at 0.
  e.compressedSize = (method == 0 && sizeKnown) ? static_cast<uint32_t>(m_source.expectedSize) + overhead : 0;
  e.uncompressedSize = sizeKnown ? static_cast<uint32_t>(m_source.expectedSize) : 0xFFFFFFFFu;
  e.externalAttributes = m_source.attributes;
  e.name = name;
  e.unixTimes[0] = static_cast<uint32_t>(m_source.writeTime);
  e.unixTimes[1] = static_cast<uint32_t>(m_source.accessTime);
  e.unixTimes[2] = static_cast<uint32_t>(m_source.creationTime);
  if (m_written + m_baseOffset > kMaxArchiveOffset) {
    CloseSource();
    return kZipErrWrite;
  }
  e.localHeaderOffset = static_cast<uint32_t>(m_written + m_baseOffset);
  // Kept so a stored entry's promised size can be checked on the descriptor path.
  const uint32_t firstCompressedSize = e.compressedSize;

  if (!WriteLocalHeader(e)) {
    CloseSource();
    return kZipErrWrite;
  }
  // m_written grows in write order and ignores seeks, so it stays the archive's end.
  m_written += 30 + name.size() + kLocalExtraLength;

  if (encrypt) {
    // Fresh keys per entry; the 12 header bytes pass through them first, and the data continues
    // from that key state via Write.
    m_keys = std::make_unique<ZipCryptoKeys>(m_password.c_str());
    std::random_device device;
    std::mt19937 random(device() ^ platform::GetTickCount());
    uint8_t header[12];
    for (int i = 0; i < 11; ++i) header[i] = static_cast<uint8_t>((random() >> 7) & 0xFF);
    // The last header byte is the stamp's second byte, which a reader can check after decrypting
    // the header.
    header[11] = static_cast<uint8_t>((m_source.dosStamp >> 8) & 0xFF);
    for (uint8_t& b : header) b = m_keys->Encrypt(b);
    if (!RawWrite(header, sizeof header)) {
      CloseSource();
      return m_outputError;
    }
    m_written += 12;
  }

  uint64_t dataBytes = 0;
  // Encryption is on only while data is written, leaving the descriptor plain.
  m_encrypting = encrypt;
  if (!folder) code = method == 8 ? DeflateData(&dataBytes, &e) : StoreData(&dataBytes);
  m_encrypting = false;
  // The source is closed before the result is checked, so every return below has it closed.
  CloseSource();
  m_written += dataBytes;
  if (m_outputError) return m_outputError;
  if (code != kZipOk) return code;

  e.crc = m_source.crc;
  e.compressedSize = static_cast<uint32_t>(dataBytes + overhead);
  e.uncompressedSize = static_cast<uint32_t>(m_source.bytesRead);

  // Seekable, unencrypted output gets the real CRC and sizes in place: bit 3 cleared, header
  // rewritten at its offset with unchanged length, then back to the end. Encrypted entries always
  // take the descriptor path.
  if (m_canSeek && !encrypt) {
    e.flags &= static_cast<uint16_t>(~8u);
    e.localFlags = e.flags;
    if (SeekTo(e.localHeaderOffset - m_baseOffset) != kZipOk) return kZipErrSeek;
    if (!WriteLocalHeader(e)) return kZipErrWrite;
    if (SeekTo(m_written) != kZipOk) return kZipErrSeek;
  } else {
    // A stored entry's header already stated its size: a handle promising 500 bytes but giving 480
    // compares 500 with 480 and is refused.
    if (method == 0 && firstCompressedSize != e.compressedSize) return kZipErrNoChange;
    std::string descriptor;
    Put32(descriptor, 0x08074B50u);
    Put32(descriptor, e.crc);
    Put32(descriptor, e.compressedSize);
    Put32(descriptor, e.uncompressedSize);
    // 16 bytes: signature, CRC, compressed and uncompressed size.
    if (!RawWrite(descriptor.data(), 16)) return kZipErrWrite;
    m_written += 16;
    // The central header takes the local flags, so both headers agree on bit 3.
    e.flags = e.localFlags;
  }
  if (m_outputError) return m_outputError;
  // An entry joins the central directory only after every step succeeded.
  m_entries.push_back(e);
  return kZipOk;
}

uint32_t ZipArchiveWriter::AddFromFile(const std::wstring& name, const std::string* nativeSourcePath) {
  return AddEntry(name, SourceKind::File, nativeSourcePath, platform::kInvalidFileHandle, nullptr, 0);
}

// The length matters only when the handle's position cannot be read.
uint32_t ZipArchiveWriter::AddFromHandle(const std::wstring& name, platform::FileHandle handle, uint32_t length) {
  return AddEntry(name, SourceKind::Handle, nullptr, handle, nullptr, length);
}

uint32_t ZipArchiveWriter::AddFromMemory(const std::wstring& name, const void* data, uint32_t length) {
  return AddEntry(name, SourceKind::Memory, nullptr, platform::kInvalidFileHandle, data, length);
}

uint32_t ZipArchiveWriter::AddDirectory(const std::wstring& name) {
  return AddEntry(name, SourceKind::Folder, nullptr, platform::kInvalidFileHandle, nullptr, 0);
}

// ---- Ending ----

uint32_t ZipArchiveWriter::EndAdditions() {
  // Runs once; later calls return the stored result, which stays kZipErrWrite unless the end
  // record was fully written.
  if (m_directoryWritten) return m_directoryResult;
  m_directoryWritten = true;
  m_directoryResult = kZipErrWrite;
  const uint64_t start = m_written;
  // The directory's start offset must itself fit 32 bits.
  bool ok = start + m_baseOffset <= kMaxArchiveOffset;
  uint64_t size = 0;
  for (const Entry& e : m_entries) {
    if (!ok || !WriteCentralHeader(e)) {
      ok = false;
      break;
    }
    uint64_t part = 46 + e.name.size() + kCentralExtraLength;
    size += part;
    m_written += part;
  }
  const size_t count = m_entries.size();
  // Entries are dropped even on failure, so a later call cannot write them twice.
  m_entries.clear();
  if (!ok) return kZipErrWrite;
  std::string end;
  // 22 bytes: signature, two disk numbers, two entry counts, size, offset and comment length.
  // Entries named "a" and "bc" give 56 + 57 = 113 bytes of directory.
  Put32(end, 0x06054B50u);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, static_cast<uint32_t>(count));
  Put16(end, static_cast<uint32_t>(count));
  Put32(end, static_cast<uint32_t>(size));
  // The offset counts from the start of the handle's file, so m_baseOffset is added.
  Put32(end, static_cast<uint32_t>(start + m_baseOffset));
  Put16(end, 0);
  if (!RawWrite(end.data(), static_cast<uint32_t>(end.size()))) return kZipErrWrite;
  m_written += 22;
  m_directoryResult = kZipOk;
  return kZipOk;
}

// Ends the archive first and returns the buffer with m_written as its length; the result is the
// end record's result.
uint32_t ZipArchiveWriter::TakeMemory(void** data, uint32_t* length) {
  uint32_t code = EndAdditions();
  if (!m_memory) return kZipErrNotMemory;
  *data = m_memory;
  *length = static_cast<uint32_t>(m_written);
  return code;
}
