/*
 * Implements the shared zip helpers: result-code lookup over two message tables, the key schedule
 * of traditional PKWARE encryption built on zlib's CRC-32, and conversions between Unix seconds,
 * calendar fields and DOS stamps. Two private day-count routines carry the calendar arithmetic.
 * DosStampFromUnixTime splits seconds into days and a remainder, turns the days into a date and
 * clamps through DosStampFromFields. LocalWallClockAsUnixTime and UnixTimeFromLocalDosStamp are
 * the only functions here that consult the local time zone, through localtime_r and mktime.
 */
#include "package/zip_common.h"

#include <zlib.h>

#include <ctime>

namespace {

// One row of a message table; lookup is a linear scan, so the first row with a matching code wins.
struct CodeText {
  uint32_t code;
  const char* text;
};

const CodeText kMessages[] = {
    {kZipOk, "Success"},
    {kZipErrDuplicateHandle, "Culdn't duplicate handle"},
    {kZipErrOpenFile, "Couldn't create/open file"},
    {kZipErrNoMemory, "Failed to allocate memory"},
    {kZipErrWrite, "Error writing to file"},
    {kZipErrNotFound, "File not found in the zipfile"},
    {kZipErrMoreData, "Still more data to unzip"},
    {kZipErrCorrupt, "Zipfile is corrupt or not a zipfile"},
    {kZipErrRead, "Error reading file"},
    {kZipErrArguments, "Caller: faulty arguments"},
    {kZipErrNotMemory, "Caller: can only get memory of a memory zipfile"},
    {kZipErrMemorySize, "Caller: not enough space allocated for memory zipfile"},
    {kZipErrPrevious, "Caller: there was a previous error"},
    {kZipErrEnded, "Caller: additions to the zip have already been ended"},
    {kZipErrMisSize, "Zip-bug: the anticipated size turned out wrong"},
    {kZipErrPartlyUnzipped, "Caller: the file had already been partially unzipped"},
    {kZipErrMixedMode, "Caller: mixing creation and opening of zip"},
    {kZipErrNotInitialised, "Zip-bug: internal initialisation not completed"},
    {kZipErrSeek, "Zip-bug: trying to seek the unseekable"},
    {kZipErrNoChange, "Zip-bug: tried to change mind, but not allowed"},
    {kZipErrFlate, "Zip-bug: an internal error during flation"},
};

// Searched only when ZipResultMessage is asked for reader codes, so without that request these
// codes get the unknown-code message.
const CodeText kReaderMessages[] = {
    {kZipErrPassword, "Correct password required"},
    {kZipErrCrc, "Zipfile entry is damaged (CRC mismatch)"},
    {kZipErrUnsafeName, "Entry name is unsafe: outside the base folder, through a link or too long"},
    {kZipErrCancelled, "Extraction was cancelled"},
};

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day is the last day of its year and January and February
  // belong to the previous year. Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306,
  // doe 135080, and 4*146097+135080-719468 is 0.
  y -= m <= 2;
  // Floors the division for negative years so that yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of DaysFromCivil: moves day 0 to the March-based epoch, splits off 400-year eras, then
// recovers year of era, day of year and a March-based month mp, where mp 10 and 11 are January and
// February of the following year.
void CivilFromDays(int64_t z, int64_t* year, unsigned* month, unsigned* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2);
}

}  // namespace

// Returns a static string and never null.
const char* ZipResultMessage(uint32_t code, bool withReaderCodes) {
  for (const auto& m : kMessages)
    if (m.code == code) return m.text;
  if (withReaderCodes)
    for (const auto& m : kReaderMessages)
      if (m.code == code) return m.text;
  return "unknown zip result code";
}

ZipCryptoKeys::ZipCryptoKeys(const char* password) : keys_{0x12345678u, 0x23456789u, 0x34567890u} {
  // A null password leaves the initial keys; each password byte then updates the keys exactly as a
  // plaintext byte would.
  for (const char* p = password; p && *p; ++p) Update(static_cast<uint8_t>(*p));
}

void ZipCryptoKeys::Update(uint8_t plain) {
  // zlib's crc32 inverts the register before and after; XORing with all ones on both sides undoes
  // that, leaving one raw CRC table step on the key.
  keys_[0] = static_cast<uint32_t>(crc32(keys_[0] ^ 0xFFFFFFFFu, &plain, 1) ^ 0xFFFFFFFFu);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  uint8_t high = static_cast<uint8_t>(keys_[1] >> 24);
  keys_[2] = static_cast<uint32_t>(crc32(keys_[2] ^ 0xFFFFFFFFu, &high, 1) ^ 0xFFFFFFFFu);
}

uint32_t ZipCrc32(uint32_t crc, const void* data, uint32_t length) {
  return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(data), length));
}

uint32_t DosStampFromFields(int year, int month, int day, int hour, int minute, int second) {
  // The date half holds the year offset from 1980 in bits 9 and up, the month in bits 5..8 and the
  // day in bits 0..4, so 1u << 5 | 1u is month 1, day 1, with a zero time half.
  if (year < 1980) return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (year > 2107) {
    return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);  // 2107-12-31 23:59:58
  }
  uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  // Seconds are stored halved, so an odd second rounds down: 31 is stored as 15 and reads back as
  // 30. Fields inside the year range are not checked.
  uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}

uint32_t DosStampFromUnixTime(int64_t unixSeconds) {
  // Floor division, so times before 1970 land on the earlier day with a non-negative remainder: -1
  // gives days -1 and rest 86399.
  int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
  int64_t rest = unixSeconds - days * 86400;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  // Out-of-range years are passed on as 1979 or 2108 so that DosStampFromFields returns its own
  // clamped stamps.
  if (year < 1980 || year > 2107) return DosStampFromFields(year < 1980 ? 1979 : 2108, 1, 1, 0, 0, 0);
  return DosStampFromFields(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                            static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                            static_cast<int>(rest % 60));
}

// Reads the local fields and counts them as if they were UTC, so DosStampFromUnixTime on the
// result yields the local wall-clock fields.
int64_t LocalWallClockAsUnixTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DaysFromCivil(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                       static_cast<unsigned>(local.tm_mday)) *
             86400 +
         local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

int64_t UnixTimeFromLocalDosStamp(uint32_t dosStamp) {
  uint32_t date = dosStamp >> 16, time = dosStamp & 0xFFFF;
  std::tm local{};
  local.tm_year = static_cast<int>((date >> 9) + 1980 - 1900);
  local.tm_mon = static_cast<int>(((date >> 5) & 15)) - 1;
  local.tm_mday = static_cast<int>(date & 31);
  local.tm_hour = static_cast<int>((time >> 11) & 31);
  local.tm_min = static_cast<int>((time >> 5) & 63);
  local.tm_sec = static_cast<int>((time & 31) * 2);
  // -1 lets mktime decide whether daylight saving applies; mktime's failure value, (time_t)-1, is
  // returned unchanged.
  local.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&local));
}
