// What the zip writer and the zip reader share: the API handle record, the result codes
// and their messages, traditional PKWARE encryption and the DOS time stamp.
#pragma once

#include <cstdint>

// The flat APIs hand out this record; the kind tells a writer from a reader.
struct ZipApiHandle {
  unsigned kind;
  void* object;
};
inline constexpr unsigned kZipReaderHandleKind = 1;
inline constexpr unsigned kZipWriterHandleKind = 2;

// Result codes (0 = success).
inline constexpr uint32_t kZipOk = 0;
inline constexpr uint32_t kZipErrDuplicateHandle = 0x100;
inline constexpr uint32_t kZipErrOpenFile = 0x200;
inline constexpr uint32_t kZipErrNoMemory = 0x300;
inline constexpr uint32_t kZipErrWrite = 0x400;
inline constexpr uint32_t kZipErrNotFound = 0x500;
inline constexpr uint32_t kZipErrMoreData = 0x600;
inline constexpr uint32_t kZipErrCorrupt = 0x700;
inline constexpr uint32_t kZipErrRead = 0x800;
inline constexpr uint32_t kZipErrPassword = 0x1000;
inline constexpr uint32_t kZipErrArguments = 0x10000;
inline constexpr uint32_t kZipErrNotMemory = 0x20000;
inline constexpr uint32_t kZipErrMemorySize = 0x30000;
inline constexpr uint32_t kZipErrPrevious = 0x40000;
inline constexpr uint32_t kZipErrEnded = 0x50000;
inline constexpr uint32_t kZipErrMisSize = 0x60000;
inline constexpr uint32_t kZipErrPartlyUnzipped = 0x70000;
inline constexpr uint32_t kZipErrMixedMode = 0x80000;
inline constexpr uint32_t kZipErrNotInitialised = 0x1000000;
inline constexpr uint32_t kZipErrSeek = 0x2000000;
inline constexpr uint32_t kZipErrNoChange = 0x4000000;
inline constexpr uint32_t kZipErrFlate = 0x5000000;
// Reader only: the stored CRC-32 does not match the extracted bytes.
inline constexpr uint32_t kZipErrCrc = 0x6000000;
// Reader only: an entry name would leave the base folder, pass through a symbolic link or
// does not fit the 259-character name.
inline constexpr uint32_t kZipErrUnsafeName = 0x7000000;
// Reader only: the caller's cancel flag stopped the extraction.
inline constexpr uint32_t kZipErrCancelled = 0x8000000;

// The handle of an object just opened or created; with a failure code the object is
// deleted and there is no handle.
template <class Object>
ZipApiHandle* WrapZipObject(unsigned kind, Object* object, uint32_t code) {
  if (code != kZipOk) {
    delete object;
    return nullptr;
  }
  return new ZipApiHandle{kind, object};
}

// The object behind a handle of the given kind, or the code that refuses the handle.
template <class Object>
uint32_t UnwrapZipHandle(const ZipApiHandle* zip, unsigned kind, Object** object) {
  if (!zip) return kZipErrArguments;
  if (zip->kind != kind) return kZipErrMixedMode;
  *object = static_cast<Object*>(zip->object);
  return kZipOk;
}

// The English message of a code; "unknown zip result code" for any other value.
// withReaderCodes adds the reader's own codes (password, CRC, unsafe name, cancelled).
const char* ZipResultMessage(uint32_t code, bool withReaderCodes);

// Traditional PKWARE encryption (APPNOTE 6.1).
class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(const char* password);
  uint8_t Encrypt(uint8_t plain) {
    uint8_t cipher = plain ^ StreamByte();
    Update(plain);
    return cipher;
  }
  uint8_t Decrypt(uint8_t cipher) {
    uint8_t plain = cipher ^ StreamByte();
    Update(plain);
    return plain;
  }

 private:
  uint8_t StreamByte() const {
    uint32_t temp = (keys_[2] | 2) & 0xFFFF;
    return static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
  }
  void Update(uint8_t plain);
  uint32_t keys_[3];
};

// CRC-32 (ISO-HDLC, as zip uses it) continued over more bytes.
uint32_t ZipCrc32(uint32_t crc, const void* data, uint32_t length);

// DOS stamp (time in the low, date in the high 16 bits) of calendar fields taken as they
// are; years before 1980 or after 2107 clamp to the first or last representable moment.
uint32_t DosStampFromFields(int year, int month, int day, int hour, int minute, int second);
// The DOS stamp of a Unix time read in UTC (no zone shift), clamped like above.
uint32_t DosStampFromUnixTime(int64_t unixSeconds);
// The local wall clock now, as Unix seconds without a zone shift (local fields read as UTC).
int64_t LocalWallClockAsUnixTime();
// A DOS stamp taken as local time, converted to Unix seconds (UTC).
int64_t UnixTimeFromLocalDosStamp(uint32_t dosStamp);
