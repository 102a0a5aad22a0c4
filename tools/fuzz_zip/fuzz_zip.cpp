// Opens arbitrary bytes as a zip archive, describes every entry and decodes it into memory,
// with and without a password. Nothing is written to disk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "package/zip_archive_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* password : {static_cast<const char*>(nullptr), "pw"}) {
    ZipArchiveReader reader(password);
    if (reader.OpenMemory(data, static_cast<uint32_t>(size)) != kZipOk) return 0;
    ZipReaderEntry entry;
    if (reader.GetItem(-1, &entry) != kZipOk) return 0;
    const int count = entry.index < 64 ? entry.index : 64;
    std::vector<uint8_t> buffer(4096);
    for (int i = 0; i < count; ++i) {
      if (reader.GetItem(i, &entry) != kZipOk) continue;
      (void)ZipArchiveReader::LeavesFolder(entry.name);
      // At most 1 MiB per entry, so a bomb cannot stall the run.
      for (int piece = 0; piece < 256; ++piece)
        if (reader.ItemToMemory(i, buffer.data(), static_cast<uint32_t>(buffer.size())) != kZipErrMoreData) break;
    }
  }
  return 0;
}
