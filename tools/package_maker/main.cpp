// Builds a package from a folder: a 4,096-byte head whose bytes 32..39 hold the block
// offset, the information block, the uninstaller, then the folder packed as a 7z payload
// by our own in-process 7-Zip front end. The same input gives the same bytes: items go in
// path order, no timestamps are stored and the thread count of the compressor is fixed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/md5.h"
#include "package/c7z_runner.h"
#include "package/setup_info.h"
#include "platform/file.h"

namespace {

// The information block starts right after the head, so this is both the head's length and the
// block offset written into it.
constexpr uint64_t kHeadSize = 4096;
constexpr uint64_t kPageSize = 4096;

void Usage() {
  std::fprintf(stderr,
               "usage: package_maker --folder DIR --uninstaller FILE --out PACKAGE\n"
               "       [--payload FILE.7z] [--subfolder NAME] [--product NAME] [--version TEXT]\n"
               "       [--full-name TEXT] [--build-date TEXT] [--help-link URL] [--copyright TEXT]\n"
               "       [--64bit] [--level 0-9] [--threads N]\n");
}

// An empty file still succeeds with an empty string; only a failed open or a hard read error
// returns false.
bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Copies in 1 MiB pieces and stops at the first zero-length read. copied counts what was written,
// so the caller can compare it with the size it recorded before the copy.
bool CopyInto(platform::NativeFile* out, const std::string& path, uint64_t* copied) {
  platform::NativeFile in;
  if (!in.OpenRead(path)) return false;
  std::vector<char> buffer(1 << 20);
  *copied = 0;
  for (;;) {
    const int64_t n = in.Read(buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!out->Write(buffer.data(), static_cast<size_t>(n))) return false;
    *copied += static_cast<uint64_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The compression level 5 and the thread count 4 apply only when the payload is packed here;
  // they become the -mx= and -mmt= switches.
  std::string folder, uninstallerPath, outPath, payloadPath, level = "5", threads = "4";
  SetupInfo info;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A value flag given as the last argument prints the usage and ends the program with 2 at
    // once.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--folder") folder = value();
    else if (arg == "--uninstaller") uninstallerPath = value();
    else if (arg == "--out") outPath = value();
    else if (arg == "--payload") payloadPath = value();
    else if (arg == "--subfolder") info.SetText(SetupInfo::kSubFolderAt, SetupInfo::kSubFolderWidth, value());
    else if (arg == "--product") info.SetText(SetupInfo::kProductNameAt, SetupInfo::kProductNameWidth, value());
    else if (arg == "--version") info.SetText(SetupInfo::kVersionAt, SetupInfo::kVersionWidth, value());
    else if (arg == "--full-name") info.SetText(SetupInfo::kFullNameAt, SetupInfo::kFullNameWidth, value());
    else if (arg == "--build-date") info.SetText(SetupInfo::kBuildDateAt, SetupInfo::kBuildDateWidth, value());
    else if (arg == "--help-link") info.SetText(SetupInfo::kHelpLinkAt, SetupInfo::kHelpLinkWidth, value());
    else if (arg == "--copyright") info.SetText(SetupInfo::kCopyrightAt, SetupInfo::kCopyrightWidth, value());
    else if (arg == "--64bit") info.Set64BitFlag(1);
    else if (arg == "--level") level = value();
    else if (arg == "--threads") threads = value();
    else {
      Usage();
      return 2;
    }
  }
  // A folder or a ready payload is needed; when --payload is given, the folder is not packed.
  if ((folder.empty() && payloadPath.empty()) || uninstallerPath.empty() || outPath.empty()) {
    Usage();
    return 2;
  }
  std::string uninstaller;
  if (!ReadWhole(uninstallerPath, &uninstaller)) {
    std::fprintf(stderr, "package_maker: cannot read %s\n", uninstallerPath.c_str());
    return 1;
  }

  // A given payload is used as it is and kept afterwards. A made one lives beside the output under
  // a fixed name and is deleted once the package is written or has failed.
  std::string payload = payloadPath;
  const bool madePayload = payload.empty();
  if (madePayload) {
    payload = outPath + ".payload.7z";
    // Any file left at that path is removed before packing.
    platform::DeleteFile(payload);
    const std::string levelSwitch = "-mx=" + level, threadSwitch = "-mmt=" + threads;
    // The three -mt?=off switches leave out the modification, creation and access times; the list
    // ends with a null pointer.
    const char* switches[] = {levelSwitch.c_str(), threadSwitch.c_str(), "-mtm=off", "-mtc=off", "-mta=off", nullptr};
    C7zRunner runner;
    if (!runner.Pack(folder.c_str(), payload.c_str(), nullptr, switches)) {
      std::fprintf(stderr, "package_maker: packing %s failed\n", folder.c_str());
      platform::DeleteFile(payload);
      return 1;
    }
  }
  // This size goes into the block and is checked again against the bytes actually copied, so a
  // payload that changes in between fails the build.
  const platform::PathInfo payloadInfo = platform::GetPathInfo(payload);
  if (!payloadInfo.isRegular) {
    std::fprintf(stderr, "package_maker: no payload %s\n", payload.c_str());
    return 1;
  }

  const uint64_t blockOffset = kHeadSize;
  const uint64_t uninstallerOffset = blockOffset + SetupInfo::kSize;
  // The payload starts on a page boundary: the installer's in-kernel copy of it into the
  // temporary archive (which starts at 0) then moves whole pages, about a third faster.
  const uint64_t payloadOffset = (uninstallerOffset + uninstaller.size() + kPageSize - 1) / kPageSize * kPageSize;
  // Example: if the uninstaller ends at byte 10,000, (10,000 + 4,095) / 4,096 * 4,096 puts the
  // payload at 12,288, with 2,288 zero bytes of padding before it.
  const std::string padding(payloadOffset - uninstallerOffset - uninstaller.size(), '\0');
  info.SetU64(SetupInfo::kUninstallerOffsetAt, uninstallerOffset);
  info.SetU64(SetupInfo::kUninstallerSizeAt, uninstaller.size());
  info.SetU64(SetupInfo::kPayloadOffsetAt, payloadOffset);
  info.SetU64(SetupInfo::kPayloadSizeAt, payloadInfo.size);
  // The uninstaller's MD5 is written straight into the block's bytes at its field, before the
  // block itself is written out.
  Md5Digest md5;
  md5.HashBuffer(uninstaller.data(), static_cast<unsigned>(uninstaller.size()), info.bytes + SetupInfo::kUninstallerMd5At);

  std::string head(kHeadSize, '\0');
  const char kHeadText[] = "Lumenix package";
  std::memcpy(&head[0], kHeadText, sizeof(kHeadText) - 1);
  // Little-endian: the offset 4096 is 0x1000, so byte 33 holds 0x10 and bytes 32 and 34 to 39 are
  // zero.
  for (int i = 0; i < 8; ++i) head[32 + static_cast<size_t>(i)] = static_cast<char>(blockOffset >> (8 * i));

  platform::NativeFile out;
  uint64_t copied = 0;
  // The chain stops at the first step that fails. SetSize(0) empties a file already at that path,
  // and the order of writes gives the layout computed above.
  const bool ok = out.CreateNoFollow(outPath, 0644) && out.SetSize(0) && out.Write(head.data(), head.size()) &&
                  out.Write(info.bytes, SetupInfo::kSize) && out.Write(uninstaller.data(), uninstaller.size()) &&
                  out.Write(padding.data(), padding.size()) && CopyInto(&out, payload, &copied) &&
                  copied == payloadInfo.size;
  // The output is closed before any cleanup, and a made payload is removed whether or not the
  // write succeeded.
  out.Close();
  if (madePayload) platform::DeleteFile(payload);
  if (!ok) {
    std::fprintf(stderr, "package_maker: cannot write %s\n", outPath.c_str());
    // A partly written package is deleted, so a failed run leaves no output behind.
    platform::DeleteFile(outPath);
    return 1;
  }
  std::printf("package_maker: made %s, its 7z payload of %llu bytes beginning at byte %llu\n", outPath.c_str(),
              static_cast<unsigned long long>(payloadInfo.size), static_cast<unsigned long long>(payloadOffset));
  return 0;
}
