/*
 * Reads ZIP archives from a file path, an open handle or a memory block by driving minizip through
 * I/O callbacks over m_source, and does decryption and inflating itself on each entry's raw bytes.
 * Entries are reached by index through GoTo, which moves minizip's current-file cursor. Describe
 * fills a ZipReaderEntry from the central header, the local header and any extended-time extra
 * field, and caches the result for GetItem. OpenStream, ReadStream and CloseStream keep one
 * entry's decoding state in m_stream, and Extract, ItemToFile, ItemToHandle and ItemToMemory are
 * built on them. Only one archive is open at a time: each Open call fails until Close.
 */
#include "package/zip_archive_reader.h"

#include <unzip.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/text_conversion.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace {

// Chunk size both for the inflate input buffer and for Extract's output buffer.
constexpr uint32_t kIoBufferSize = 16384;
// FILETIME ticks between the FILETIME epoch and the Unix epoch; one second is 10,000,000 ticks.
constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;

// A single process-wide flag shared by every reader; SetCancelFlag replaces it for all of them.
std::atomic<const std::atomic<int>*> g_cancel{nullptr};

unzFile Unz(void* p) { return static_cast<unzFile>(p); }

// Unix second 0 gives 116444736000000000, and each later second adds 10,000,000; the reverse
// conversion truncates toward zero.
int64_t FileTimeFromUnix(int64_t seconds) { return seconds * 10000000LL + kUnixEpochAsFileTime; }
int64_t UnixFromFileTime(int64_t fileTime) { return (fileTime - kUnixEpochAsFileTime) / 10000000LL; }

// ---- The byte source minizip reads through ----

voidpf SourceOpen(voidpf opaque, const void*, int) { return opaque; }

// stream is &m_source, because SourceOpen returns the opaque pointer set in OpenArchive. Memory
// reads clamp to what is left, while file reads use the handle's own position and record a failure
// for SourceError.
uLong SourceRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* s = static_cast<ZipReaderSource*>(stream);
  if (s->memory) {
    uint64_t left = s->memoryLength > s->position ? s->memoryLength - s->position : 0;
    uLong n = static_cast<uLong>(size < left ? size : left);
    std::memcpy(buffer, s->memory + s->position, n);
    s->position += n;
    return n;
  }
  long n = platform::ReadFromFile(s->handle, buffer, size);
  if (n < 0) {
    s->readError = true;
    return 0;
  }
  s->position += static_cast<uint64_t>(n);
  return static_cast<uLong>(n);
}

// The source is read-only; a write reports zero bytes.
uLong SourceWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T SourceTell(voidpf, voidpf stream) { return static_cast<ZipReaderSource*>(stream)->position; }

// For handles, positions are relative to startOffset, so an archive that follows other data in a
// file reads as if it began at zero. With startOffset 1000, a 5000-byte file and SEEK_END with
// -22, the target is 3978 and the handle moves to 4978.
long SourceSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<ZipReaderSource*>(stream);
  uint64_t length;
  if (s->memory) {
    length = s->memoryLength;
  } else {
    platform::FileHandleFacts facts;
    if (!platform::GetFileHandleFacts(s->handle, &facts)) return -1;
    length = facts.size > s->startOffset ? facts.size - s->startOffset : 0;
  }
  uint64_t target;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: target = offset; break;
    case ZLIB_FILEFUNC_SEEK_CUR: target = s->position + offset; break;
    case ZLIB_FILEFUNC_SEEK_END: target = length + offset; break;
    default: return -1;
  }
  if (s->memory) {
    // A memory target past the end fails; a file target is checked only by the platform seek.
    if (target > length) return -1;
  } else if (!s->canSeek || !platform::SetFilePosition(s->handle, s->startOffset + target)) {
    return -1;
  }
  s->position = target;
  return 0;
}

int SourceClose(voidpf, voidpf) { return 0; }
int SourceError(voidpf, voidpf stream) { return static_cast<ZipReaderSource*>(stream)->readError ? 1 : 0; }

// Little-endian reads used on the extra field.
uint32_t Get16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Backslashes become slashes, so targets written with either separator split the same way in
// EnsureFolder.
std::string NativeSlashes(const std::wstring& path) {
  std::string native = platform::ToNativePath(path);
  for (char& c : native)
    if (c == '\\') c = '/';
  return native;
}

// Only ASCII letters fold; every other byte, including those of UTF-8 sequences, must match
// exactly.
bool EqualNoCaseAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Decoding state of one open entry: the cipher keys when it is encrypted, the zlib stream and its
// input buffer when it is deflated, and the running CRC and size that are checked when the entry
// ends.
struct ZipArchiveReader::Stream {
  int index = -1;
  uint32_t method = 0;
  bool encrypted = false;
  // Set once the 12-byte encryption header has been read and checked, so the check runs once per
  // entry.
  bool headerChecked = false;
  uint8_t checkByte = 0;
  std::unique_ptr<ZipCryptoKeys> keys;
  z_stream z{};
  bool inflating = false;
  // Compressed input read from minizip; it is sized only for deflated entries.
  std::vector<uint8_t> raw;
  bool rawEnded = false;
  bool finished = false;
  uint32_t crc = 0;
  uint32_t expectedCrc = 0;
  uint64_t produced = 0;
  uint64_t expectedSize = 0;
  ~Stream() {
    // inflateEnd runs only after a successful inflateInit2, which is what sets inflating.
    if (inflating) inflateEnd(&z);
  }
};

// A null password is kept as empty text. Relative targets resolve against the working directory
// read here; if it cannot be read, m_base becomes "/".
ZipArchiveReader::ZipArchiveReader(const char* password) : m_password(password ? password : "") {
  std::error_code ec;
  m_base = fs::current_path(ec).string();
  if (m_base.empty() || m_base.back() != '/') m_base += '/';
}

ZipArchiveReader::~ZipArchiveReader() { Close(); }

// Only the pointer is stored, so the flag must outlive every Extract that may read it.
void ZipArchiveReader::SetCancelFlag(const std::atomic<int>* flag) { g_cancel = flag; }

// ---- Opening and closing ----

uint32_t ZipArchiveReader::OpenArchive() {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = SourceOpen;
  functions.zread_file = SourceRead;
  functions.zwrite_file = SourceWrite;
  functions.ztell64_file = SourceTell;
  functions.zseek64_file = SourceSeek;
  functions.zclose_file = SourceClose;
  functions.zerror_file = SourceError;
  // opaque becomes the stream pointer every callback receives, so m_source must stay in place
  // while the archive is open.
  functions.opaque = &m_source;
  m_unzip = unzOpen2_64("source", &functions);
  if (!m_unzip) {
    // Close also closes a handle that OpenFile opened, and resets the source.
    Close();
    return kZipErrOpenFile;
  }
  return kZipOk;
}

uint32_t ZipArchiveReader::OpenFile(const std::string& nativePath) {
  // A second open without Close in between is refused.
  if (m_unzip) return kZipErrNotInitialised;
  m_source = ZipReaderSource();
  m_source.handle = platform::OpenFileForReading(nativePath);
  if (m_source.handle == platform::kInvalidFileHandle) return kZipErrOpenFile;
  m_source.isHandle = true;
  m_source.ownsHandle = true;
  m_source.canSeek = true;
  return OpenArchive();
}

uint32_t ZipArchiveReader::OpenHandle(platform::FileHandle handle) {
  if (m_unzip) return kZipErrNotInitialised;
  if (!platform::IsFileHandleOpen(handle)) return kZipErrArguments;
  m_source = ZipReaderSource();
  uint64_t position;
  // The handle's current position becomes offset zero of the archive.
  if (!platform::GetFilePosition(handle, &position)) return kZipErrSeek;
  m_source.isHandle = true;
  m_source.canSeek = true;
  m_source.handle = handle;
  m_source.startOffset = position;
  return OpenArchive();
}

uint32_t ZipArchiveReader::OpenMemory(const void* data, uint32_t length) {
  if (m_unzip) return kZipErrNotInitialised;
  if (!data || length == 0) return kZipErrArguments;
  m_source = ZipReaderSource();
  m_source.memory = static_cast<const uint8_t*>(data);
  m_source.memoryLength = length;
  m_source.canSeek = true;
  return OpenArchive();
}

void ZipArchiveReader::Close() {
  // The entry stream goes first, because unzCloseCurrentFile needs the archive still open.
  CloseStream();
  if (m_unzip) unzClose(Unz(m_unzip));
  m_unzip = nullptr;
  // Only a handle that OpenFile opened is closed; the one given to OpenHandle belongs to the
  // caller.
  if (m_source.ownsHandle) platform::CloseFileHandle(m_source.handle);
  m_source = ZipReaderSource();
  m_current = -1;
  m_cached = false;
}

// ---- Walking and describing entries ----

int ZipArchiveReader::Count() {
  unz_global_info64 info;
  if (!m_unzip || unzGetGlobalInfo64(Unz(m_unzip), &info) != UNZ_OK) return 0;
  // Counts above INT_MAX are clamped so that indexes fit an int.
  return info.number_entry > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(info.number_entry);
}

uint32_t ZipArchiveReader::GoTo(int index) {
  if (index < 0 || index >= Count()) return kZipErrArguments;
  // minizip only steps forward, so moving back rewinds to the first entry. From 5, GoTo(7) takes
  // two steps, and GoTo(3) rewinds and takes three.
  if (m_current < 0 || index < m_current) {
    if (unzGoToFirstFile(Unz(m_unzip)) != UNZ_OK) {
      m_current = -1;
      return kZipErrCorrupt;
    }
    m_current = 0;
  }
  while (m_current < index) {
    if (unzGoToNextFile(Unz(m_unzip)) != UNZ_OK) {
      // After a failed step the cursor's place is unknown, so the next GoTo starts again from the
      // first entry.
      m_current = -1;
      return kZipErrCorrupt;
    }
    ++m_current;
  }
  return kZipOk;
}

// Repeats until no rule applies, dropping a drive prefix, leading slashes and everything up to and
// including a ".." between slashes: "C:\a\..\b" becomes "a\..\b" and then "b". A leading "../"
// with nothing before it is left as it is, and ItemToFile checks targets with LeavesFolder.
std::wstring ZipArchiveReader::CleanName(std::wstring name) {
  static const wchar_t* const kSteps[] = {L"\\..\\", L"\\../", L"/../", L"/..\\"};
  for (;;) {
    if (name.size() >= 2 && name[1] == L':') {
      name.erase(0, 2);
      continue;
    }
    if (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) {
      name.erase(0, 1);
      continue;
    }
    bool dropped = false;
    for (const wchar_t* step : kSteps) {
      size_t at = name.find(step);
      if (at != std::wstring::npos) {
        name.erase(0, at + 4);
        dropped = true;
        break;
      }
    }
    if (!dropped) return name;
  }
}

// True when any component between slashes of either kind is exactly "..": "a/../b" is, "a..b" is
// not.
bool ZipArchiveReader::LeavesFolder(const std::wstring& name) {
  size_t start = 0;
  for (;;) {
    size_t end = name.find_first_of(L"/\\", start);
    std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part == L"..") return true;
    if (end == std::wstring::npos) return false;
    start = end + 1;
  }
}

uint32_t ZipArchiveReader::Describe(int index, ZipReaderEntry* entry) {
  // A stream left open by ItemToMemory would share minizip's current-file state, so it is closed
  // before the cursor moves.
  if (m_openIndex >= 0) CloseStream();
  uint32_t code = GoTo(index);
  if (code != kZipOk) return code;
  unz_file_info64 info;
  // Large enough for any stored name; only info.size_filename bytes of it are used.
  std::vector<char> rawName(65536);
  if (unzGetCurrentFileInfo64(Unz(m_unzip), &info, rawName.data(), static_cast<uLong>(rawName.size()), nullptr, 0,
                              nullptr, 0) != UNZ_OK)
    return kZipErrCorrupt;
  // Every name is decoded as UTF-8 and then cleaned before its length is checked.
  std::wstring name = CleanName(Utf8StringToWide(std::string(rawName.data(), info.size_filename)));
  // A name the 259-character field cannot hold is refused rather than cut.
  if (name.size() > kMaxName) return kZipErrUnsafeName;

  ZipReaderEntry e{};
  e.index = index;
  std::memcpy(e.name, name.data(), name.size() * sizeof(wchar_t));
  const uint32_t external = static_cast<uint32_t>(info.external_fa);
  // The made-by host is the high byte of the version field.
  const uint32_t madeBy = static_cast<uint32_t>(info.version >> 8) & 0xFF;
  // For host codes 0, 7, 11 and 14 the external attributes are used as stored, masked to 0x37.
  // Other hosts get 0x20, plus 0x10 when bit 0x40000000 is set and 0x01 when bit 0x800000 is
  // clear; ItemToFile reads 0x10 as a folder and 0x01 as read-only.
  if (madeBy == 0 || madeBy == 7 || madeBy == 11 || madeBy == 14) {
    e.attributes = external & 0x37;
  } else {
    e.attributes = 0x20;
    if (external & 0x40000000u) e.attributes |= 0x10;
    if (!(external & 0x800000u)) e.attributes |= 0x01;
  }
  // The DOS stamp is local time; it fills all three times until the extra field overrides any of
  // them.
  int64_t dosTime = FileTimeFromUnix(UnixTimeFromLocalDosStamp(static_cast<uint32_t>(info.dosDate)));
  e.accessTime = e.creationTime = e.writeTime = dosTime;
  e.compressedSize = static_cast<int32_t>(static_cast<uint32_t>(info.compressed_size));
  e.uncompressedSize = static_cast<int32_t>(static_cast<uint32_t>(info.uncompressed_size));

  // The local extra field: opening the entry checks its local header against the central one.
  int method = 0, level = 0;
  // Opening raw (last argument 1) checks the local header without decoding anything; the entry is
  // closed again once its extra field has been copied.
  int rc = unzOpenCurrentFile2(Unz(m_unzip), &method, &level, 1);
  if (rc == UNZ_BADZIPFILE) return kZipErrCorrupt;
  if (rc != UNZ_OK) return kZipErrRead;
  int extraSize = unzGetLocalExtrafield(Unz(m_unzip), nullptr, 0);
  std::vector<uint8_t> extra(extraSize > 0 ? static_cast<size_t>(extraSize) : 0);
  int got = extraSize > 0 ? unzGetLocalExtrafield(Unz(m_unzip), extra.data(), static_cast<unsigned>(extraSize)) : 0;
  unzCloseCurrentFile(Unz(m_unzip));
  // A negative size or a short copy fails the whole description.
  if (extraSize < 0 || got != extraSize) return kZipErrRead;

  // Walk the blocks without leaving the field or any block's declared size.
  size_t p = 0;
  // Each block is a 2-byte id, a 2-byte size and then size bytes of data; a block that claims more
  // than remains ends the walk.
  while (p + 4 <= extra.size()) {
    uint32_t id = Get16(&extra[p]), size = Get16(&extra[p + 2]);
    if (p + 4 + size > extra.size()) break;
    // Flag bits 0, 1 and 2 announce write, access and creation times, stored in that order as
    // 4-byte Unix seconds. Flags 5 with 9 data bytes set the write and creation times.
    if (id == 0x5455 && size >= 1) {  // "UT"
      const uint8_t* data = &extra[p + 4];
      uint8_t flags = data[0];
      size_t q = 1;
      int64_t* targets[3] = {&e.writeTime, &e.accessTime, &e.creationTime};
      for (int bit = 0; bit < 3; ++bit) {
        if (!(flags & (1 << bit))) continue;
        if (q + 4 > size) break;
        *targets[bit] = FileTimeFromUnix(Get32(data + q));
        q += 4;
      }
      // Only the first such block is read.
      break;
    }
    p += 4 + size;
  }
  *entry = e;
  // The cache serves repeated GetItem calls for the same index without reading the headers again.
  m_cache = e;
  m_cached = true;
  return kZipOk;
}

uint32_t ZipArchiveReader::GetItem(int index, ZipReaderEntry* entry) {
  if (!entry) return kZipErrArguments;
  // Index -1 asks for the count, which comes back in the index field of an empty entry.
  if (index == -1) {
    *entry = ZipReaderEntry{};
    entry->index = Count();
    return kZipOk;
  }
  if (index < -1 || index >= Count()) return kZipErrArguments;
  if (m_cached && m_cache.index == index) {
    *entry = m_cache;
    return kZipOk;
  }
  return Describe(index, entry);
}

uint32_t ZipArchiveReader::FindItem(const std::wstring& name, bool ignoreCase, int* index, ZipReaderEntry* entry) {
  // Both the name as given and its cleaned form are looked for.
  const std::string wanted = WideStringToUtf8(name);
  const std::string cleanedWanted = WideStringToUtf8(CleanName(name));
  if (m_openIndex >= 0) CloseStream();
  const int count = Count();
  // The stored name counts first; the cleaned name (what GetItem shows) second.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < count; ++i) {
      // A failed step ends that pass; once both passes are done, the search reports not found.
      if (GoTo(i) != kZipOk) break;
      unz_file_info64 info;
      std::vector<char> raw(65536);
      if (unzGetCurrentFileInfo64(Unz(m_unzip), &info, raw.data(), static_cast<uLong>(raw.size()), nullptr, 0,
                                  nullptr, 0) != UNZ_OK)
        break;
      std::string stored(raw.data(), info.size_filename);
      if (pass == 1) stored = WideStringToUtf8(CleanName(Utf8StringToWide(stored)));
      const std::string& target = pass == 0 ? wanted : cleanedWanted;
      if (ignoreCase ? EqualNoCaseAscii(stored, target) : stored == target) {
        ZipReaderEntry found;
        // Through GetItem the result carries the cleaned name and the derived attributes, as
        // Describe builds them.
        uint32_t code = GetItem(i, &found);
        if (code != kZipOk) return code;
        if (index) *index = i;
        if (entry) *entry = found;
        return kZipOk;
      }
    }
  }
  // When nothing matches, index is set to -1 and entry becomes an empty entry with index -1.
  if (index) *index = -1;
  if (entry) {
    *entry = ZipReaderEntry{};
    entry->index = -1;
  }
  return kZipErrNotFound;
}

// ---- Decoding an entry ----

uint32_t ZipArchiveReader::OpenStream(int index) {
  // Any earlier stream is dropped, and with it m_openIndex.
  CloseStream();
  uint32_t code = GoTo(index);
  if (code != kZipOk) return code;
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(Unz(m_unzip), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return kZipErrCorrupt;
  // Raw: the compressed (and maybe encrypted) bytes; decryption and inflating happen here.
  int method = 0, level = 0;
  int rc = unzOpenCurrentFile2(Unz(m_unzip), &method, &level, 1);
  if (rc == UNZ_BADZIPFILE) return kZipErrCorrupt;
  if (rc != UNZ_OK) return kZipErrFlate;
  auto stream = std::make_unique<Stream>();
  stream->index = index;
  stream->method = static_cast<uint32_t>(info.compression_method);
  stream->encrypted = (info.flag & 1) != 0;
  // The last byte of the decrypted 12-byte header must equal this: the high byte of the DOS time
  // when flag bit 3 is set, otherwise the CRC's high byte.
  stream->checkByte = static_cast<uint8_t>((info.flag & 8) ? (info.dosDate >> 8) & 0xFF : (info.crc >> 24) & 0xFF);
  stream->expectedCrc = static_cast<uint32_t>(info.crc);
  stream->expectedSize = info.uncompressed_size;
  if (stream->encrypted) stream->keys = std::make_unique<ZipCryptoKeys>(m_password.c_str());
  // Only stored (0) and deflated (8) entries are decoded; any other method closes the entry and
  // fails.
  if (stream->method != 0 && stream->method != 8) {
    unzCloseCurrentFile(Unz(m_unzip));
    return kZipErrFlate;
  }
  if (stream->method == 8) {
    // A windowBits of -15 asks zlib for raw deflate data with a 32 KiB window and no zlib header.
    if (inflateInit2(&stream->z, -15) != Z_OK) {
      unzCloseCurrentFile(Unz(m_unzip));
      return kZipErrFlate;
    }
    stream->inflating = true;
    stream->raw.resize(kIoBufferSize);
  }
  m_stream = std::move(stream);
  return kZipOk;
}

void ZipArchiveReader::CloseStream() {
  // unzCloseCurrentFile is called only while a stream is open; resetting m_openIndex makes
  // ItemToMemory open the entry afresh next time.
  if (m_stream) unzCloseCurrentFile(Unz(m_unzip));
  m_stream.reset();
  m_openIndex = -1;
}

uint32_t ZipArchiveReader::ReadStream(uint8_t* out, uint32_t length, uint32_t* got) {
  // Requires a stream already opened by OpenStream.
  Stream& s = *m_stream;
  unzFile uf = Unz(m_unzip);
  *got = 0;
  if (s.finished) return kZipOk;
  // The 12-byte encryption header comes before the data and is used up on the first read only.
  if (s.encrypted && !s.headerChecked) {
    uint8_t header[12];
    int n = unzReadCurrentFile(uf, header, sizeof header);
    if (n != static_cast<int>(sizeof header)) return kZipErrFlate;
    for (uint8_t& b : header) b = s.keys->Decrypt(b);
    // A mismatch is reported as a wrong password.
    if (header[11] != s.checkByte) return kZipErrPassword;
    s.headerChecked = true;
  }
  if (s.method == 0) {
    int n = unzReadCurrentFile(uf, out, length);
    if (n < 0) return kZipErrFlate;
    if (s.encrypted)
      for (int i = 0; i < n; ++i) out[i] = s.keys->Decrypt(out[i]);
    *got = static_cast<uint32_t>(n);
    // Stored data ends when minizip returns 0 bytes; the CRC and size check below then runs with
    // the full count.
    if (n == 0) s.finished = true;
  } else {
    // Loops until inflate yields at least one byte or the stream ends, so a zero *got means the
    // end of the entry, which Extract and ItemToMemory rely on.
    while (*got == 0 && !s.finished) {
      // Input is refilled only after zlib has used all of it.
      if (s.z.avail_in == 0 && !s.rawEnded) {
        int n = unzReadCurrentFile(uf, s.raw.data(), static_cast<unsigned>(s.raw.size()));
        if (n < 0) return kZipErrFlate;
        // A 0 from minizip marks the end of the raw bytes, but inflate still runs to drain what it
        // holds.
        if (n == 0) s.rawEnded = true;
        if (s.encrypted)
          for (int i = 0; i < n; ++i) s.raw[i] = s.keys->Decrypt(s.raw[i]);
        s.z.next_in = s.raw.data();
        s.z.avail_in = static_cast<uInt>(n);
      }
      s.z.next_out = out;
      s.z.avail_out = length;
      int rc = inflate(&s.z, Z_NO_FLUSH);
      *got = length - s.z.avail_out;
      if (rc == Z_STREAM_END) {
        s.finished = true;
      } else if (rc == Z_BUF_ERROR) {
        // Z_BUF_ERROR with input left, or still to come, only means no progress this round, so the
        // loop tries again.
        if (s.rawEnded && s.z.avail_in == 0) return kZipErrFlate;  // the data ends early
      } else if (rc != Z_OK) {
        return kZipErrFlate;
      }
    }
  }
  // The CRC and size cover only the bytes handed out.
  s.crc = ZipCrc32(s.crc, out, *got);
  s.produced += *got;
  // The CRC is checked here: it also catches a wrong password that passed the one-byte check.
  if (s.finished && (s.crc != s.expectedCrc || s.produced != s.expectedSize)) return kZipErrCrc;
  return kZipOk;
}

uint32_t ZipArchiveReader::Extract(int index, platform::FileHandle output, bool* cancelled) {
  *cancelled = false;
  uint32_t code = OpenStream(index);
  if (code != kZipOk) return code;
  // The buffer is allocated once and reused by later extractions.
  if (m_buffer.empty()) m_buffer.resize(kIoBufferSize);
  for (;;) {
    uint32_t got = 0;
    code = ReadStream(m_buffer.data(), kIoBufferSize, &got);
    if (code != kZipOk) break;
    if (got == 0) break;
    // A short write counts as a failure.
    if (platform::WriteToFile(output, m_buffer.data(), got) != static_cast<long>(got)) {
      code = kZipErrWrite;
      break;
    }
    const std::atomic<int>* cancel = g_cancel.load();
    // Cancellation is checked after each chunk is written, and only when the flag holds exactly 1.
    if (cancel && cancel->load() == 1) {
      *cancelled = true;
      code = kZipErrCancelled;
      break;
    }
  }
  // The stream is closed on every exit from the loop, success or not.
  CloseStream();
  return code;
}

// ---- Extraction targets ----

uint32_t ZipArchiveReader::EnsureFolder(const std::string& base, const std::string& relative) {
  std::error_code ec;
  if (base.empty()) {
    // An explicit absolute target: the caller's path, created as it is.
    if (!relative.empty() && !fs::is_directory(relative, ec) && !fs::create_directories(relative, ec))
      return kZipErrOpenFile;
    return kZipOk;
  }
  if (!fs::is_directory(base, ec) && !fs::create_directories(base, ec)) return kZipErrOpenFile;
  std::string path = base;
  size_t start = 0;
  // Walks relative one component at a time and skips empty parts and ".", so "a//./b" creates
  // base/a and then base/a/b.
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (path.back() != '/') path += '/';
    path += part;
    fs::file_status status = fs::symlink_status(path, ec);
    // Below the base folder nothing is created or written through a symbolic link.
    if (fs::is_symlink(status)) return kZipErrUnsafeName;
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return kZipErrOpenFile;
      continue;
    }
    // create_directory fails when something appeared in the meantime; a folder there still counts
    // as success.
    if (!fs::create_directory(path, ec) && !fs::is_directory(fs::symlink_status(path, ec))) return kZipErrOpenFile;
  }
  return kZipOk;
}

uint32_t ZipArchiveReader::ItemToFile(int index, const std::wstring& target) {
  CloseStream();
  if (index < 0 || index >= Count() || target.empty()) return kZipErrArguments;
  ZipReaderEntry entry;
  uint32_t code = GetItem(index, &entry);
  if (code != kZipOk) return code;

  // A leading slash of either kind, or a drive-letter colon, marks an absolute target.
  const bool absolute = target[0] == L'/' || target[0] == L'\\' || (target.size() >= 2 && target[1] == L':');
  // Relative targets may not climb out of m_base through a ".." component.
  if (!absolute && LeavesFolder(target)) return kZipErrUnsafeName;
  const std::string relative = NativeSlashes(target);
  const std::string path = absolute ? relative : m_base + relative;

  // A folder entry only creates its folder; nothing is extracted.
  if (entry.attributes & 0x10) return absolute ? EnsureFolder("", path) : EnsureFolder(m_base, relative);

  const size_t slash = relative.rfind('/');
  // The parent folder is built first; a bare file name has none to create.
  const std::string parent = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  code = absolute ? EnsureFolder("", parent) : EnsureFolder(m_base, parent);
  if (code != kZipOk) return code;
  std::error_code ec;
  // An existing link at a relative target is refused, so the file is not written through it.
  if (!absolute && fs::is_symlink(fs::symlink_status(path, ec))) return kZipErrUnsafeName;
  platform::FileHandle output = platform::CreateFileForWriting(path, !absolute);
  if (output == platform::kInvalidFileHandle) return kZipErrOpenFile;

  bool cancelled = false;
  code = Extract(index, output, &cancelled);
  if (code != kZipOk) {
    // No partial file is left behind to pass for the entry.
    platform::CloseFileHandle(output);
    platform::RemoveFile(path);
    return code;
  }
  // Access and write times come from the entry; its creation time is not applied.
  platform::SetFileHandleTimes(output, UnixFromFileTime(entry.accessTime), UnixFromFileTime(entry.writeTime));
  // Read-only entries get mode 0444.
  if (entry.attributes & 0x01) platform::SetFileHandleMode(output, 0444);
  platform::CloseFileHandle(output);
  return kZipOk;
}

uint32_t ZipArchiveReader::ItemToHandle(int index, platform::FileHandle handle) {
  CloseStream();
  if (index < 0 || index >= Count() || !platform::IsFileHandleOpen(handle)) return kZipErrArguments;
  ZipReaderEntry entry;
  uint32_t code = GetItem(index, &entry);
  if (code != kZipOk) return code;
  // A folder entry writes nothing to the handle.
  if (entry.attributes & 0x10) return kZipOk;
  bool cancelled = false;
  code = Extract(index, handle, &cancelled);
  // On failure the caller's handle keeps whatever was written; nothing is removed.
  if (code != kZipOk) return code;
  platform::SetFileHandleTimes(handle, UnixFromFileTime(entry.accessTime), UnixFromFileTime(entry.writeTime));
  return kZipOk;
}

uint32_t ZipArchiveReader::ItemToMemory(int index, void* buffer, uint32_t length) {
  if (index < 0 || index >= Count() || !buffer || length == 0) return kZipErrArguments;
  // The stream stays open between calls for the same index, so a large entry can be read in
  // pieces: a 100-byte entry through a 40-byte buffer gives kZipErrMoreData, kZipErrMoreData, then
  // kZipOk. A call for another index drops the partial stream.
  if (m_openIndex != index) {
    uint32_t code = OpenStream(index);
    if (code != kZipOk) return code;
    m_openIndex = index;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t filled = 0;
  while (filled < length) {
    uint32_t got = 0;
    uint32_t code = ReadStream(out + filled, length - filled, &got);
    if (code != kZipOk) {
      CloseStream();
      return code;
    }
    if (got == 0) break;
    filled += got;
  }
  // A full buffer with data still left keeps the stream open for the next call.
  if (m_stream->finished) {
    CloseStream();
    return kZipOk;
  }
  return kZipErrMoreData;
}

uint32_t ZipArchiveReader::SetBaseDir(const std::wstring& folder) {
  // A folder longer than kMaxName is refused.
  if (folder.empty() || folder.size() > kMaxName) return kZipErrArguments;
  std::string base = platform::ToNativePath(folder);
  // The trailing separator lets ItemToFile join m_base and a relative path directly.
  if (base.back() != '/' && base.back() != '\\') base += '/';
  m_base = base;
  return kZipOk;
}
