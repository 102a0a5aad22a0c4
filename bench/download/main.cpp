// The download engine as a command for the benchmark script.
//   lumenix_download_bench manifest FILE URL... > manifest.xml
//   lumenix_download_bench get MANIFEST TARGET
// "get" exits 0 when the file is downloaded and verified.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "download/downloader_curl.h"
#include "foundation/md5.h"

namespace {

// Turns a 16-byte digest into 32 uppercase hex characters, high nibble first, so a byte 0xA7
// becomes "A7"; digest must point at 16 readable bytes.
std::string Hex(const unsigned char* digest) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// Reads the file once in 1 MiB blocks, feeding each block to a running whole-file digest and to a
// fresh per-block digest, then prints the manifest to stdout: the total size, the URLs as item_0
// onward, and a hash list whose item_0 is the whole-file digest and item_1 onward the blocks in
// file order. Returns 2 when the file cannot be opened, else 0.
int MakeManifest(const char* path, const std::vector<std::string>& urls) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", path);
    return 2;
  }
  // The read size is also the block size of the hash list; the last block may be short, so a 2.5
  // MiB file gives blocks of 1, 1 and 0.5 MiB and a hash size of 4.
  std::vector<unsigned char> block(1048576);
  Md5Digest whole;
  Md5Context wholeContext;
  whole.Init(&wholeContext);
  std::vector<std::string> blocks;
  long long size = 0;
  size_t got;
  // An empty file never enters the loop: size stays 0 and the hash list holds only the whole-file
  // digest, with size 1.
  while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
    whole.Update(&wholeContext, block.data(), static_cast<unsigned>(got));
    unsigned char digest[16];
    Md5Digest one;
    one.HashBuffer(block.data(), static_cast<unsigned>(got), digest);
    blocks.push_back(Hex(digest));
    size += static_cast<long long>(got);
  }
  std::fclose(file);
  // Final must follow every Update and come before Digest() is read for item_0 below.
  whole.Final(&wholeContext);
  std::printf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<download size=\"%lld\" name=\"bench.bin\" version=\"1\">\n",
              size);
  std::printf("  <url size=\"%zu\">\n", urls.size());
  for (size_t i = 0; i < urls.size(); ++i) std::printf("    <item_%zu value=\"%s\"/>\n", i, urls[i].c_str());
  std::printf("  </url>\n  <hash size=\"%zu\">\n    <item_0 value=\"%s\"/>\n", blocks.size() + 1,
              Hex(whole.Digest()).c_str());
  for (size_t i = 0; i < blocks.size(); ++i) std::printf("    <item_%zu value=\"%s\"/>\n", i + 1, blocks[i].c_str());
  std::printf("  </hash>\n</download>\n");
  return 0;
}

// Loads the whole manifest into memory, starts the download into target and polls every 5 ms until
// the callback has reported 4 or 5, then prints the elapsed time, per-domain sizes and each item's
// range and position to stderr. The exit code is 0 only when end is 5.
int Get(const char* manifestPath, const char* target) {
  std::ifstream in(manifestPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string manifest = text.str();
  // Written by the callback and polled by this thread, hence atomic; 0 means no final code yet.
  std::atomic<int> end{0};
  DownloaderCurl downloader;
  // Keeps only codes 4 and 5 and returns 1 for every report; the other codes and both other
  // arguments are ignored.
  downloader.SetCallback([&end](int code, int, int) {
    if (code == 4 || code == 5) end = code;
    return 1;
  });
  // Taken just before the start, so the figure covers the whole download and verification.
  const auto start = std::chrono::steady_clock::now();
  downloader.StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target);
  while (end == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  DownloadStatus status;
  downloader.GetStatus(&status);
  std::fprintf(stderr, "lumenix: %s in %.2f s, %zu items, error %s\n", end == 5 ? "verified" : "FAILED", seconds,
               status.items.size(), downloader.GetErrorName().c_str());
  for (const DomainSizeInfo& d : downloader.GetDomainSizes()) {
    std::fprintf(stderr, "  %s: %lld KiB\n", d.domain.c_str(), static_cast<long long>(d.size));
  }
  for (const auto& [id, item] : status.items) {
    std::fprintf(stderr, "  item %d %s [%lld, %lld] at %lld, status %d\n", id, item.url.c_str(),
                 static_cast<long long>(item.start), static_cast<long long>(item.end),
                 static_cast<long long>(item.current.load()), item.status.load());
  }
  return end == 5 ? 0 : 1;
}

}  // namespace

// Accepts "manifest FILE URL..." with at least one URL, or "get MANIFEST TARGET" with exactly two
// arguments; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "manifest" && argc >= 4) return MakeManifest(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  if (mode == "get" && argc == 4) return Get(argv[2], argv[3]);
  std::fprintf(stderr, "usage: %s manifest FILE URL... | get MANIFEST TARGET\n", argv[0]);
  return 2;
}
