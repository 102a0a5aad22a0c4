// Reads arbitrary bytes as a package: the information block, then a whole unpack into a
// fresh folder (both payload routes). Every outcome must be a package error code, or an
// unpack whose every file and link stays inside the destination, with the unpacker's
// temporary files gone afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/text_conversion.h"
#include "package/package_error.h"
#include "package/package_info.h"
#include "package/package_unpacker.h"
#include "package/setup_info.h"
#include "platform/file.h"
#include "platform/win_types.h"

namespace fs = std::filesystem;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// One sandbox for the whole run; the unpacker's temporary folders go into it as well.
struct Sandbox {
  Sandbox() {
    root = platform::CreateUniqueTempFolder("", "lumenix-fuzz-package.");
    Check(!root.empty());
    temporary = root + "/tmp";
    output = root + "/out";
    Check(platform::MakeDirectory(temporary) && platform::MakeDirectory(output));
    setenv("TMPDIR", temporary.c_str(), 1);
    package = root + "/package.exe";
  }
  ~Sandbox() { platform::DeleteTree(root); }
  std::string root, temporary, output, package;
};

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

bool Inside(const fs::path& path, const fs::path& folder) {
  const std::string p = path.string(), f = folder.string() + "/";
  return p.compare(0, f.size(), f) == 0;
}

// Every entry, followed through every link, resolves inside the destination.
void CheckInside(const std::string& destination) {
  std::error_code ec;
  const fs::path root = fs::canonical(destination, ec);
  Check(!ec);
  for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path resolved = fs::weakly_canonical(it->path(), ec);
    if (ec) {
      ec.clear();
      continue;  // a link loop stays where it is
    }
    Check(resolved == root || Inside(resolved, root));
  }
  Check(!ec);
}

bool IsEmptyFolder(const std::string& path) {
  std::vector<platform::DirectoryEntry> entries;
  return platform::ListDirectory(path, &entries) && entries.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Sandbox& box = TheSandbox();
  {
    std::ofstream out(box.package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Check(out.good());
  }
  const std::wstring package = Utf8StringToWide(box.package);

  SetupInfo info;
  const platform::HRESULT read = ReadPackageInfo(package.c_str(), &info);
  Check(read == platform::S_OK || read == platform::E_FAIL);

  // Odd sizes copy the payload through a temporary archive in small pieces; even sizes
  // read it into memory.
  UnpackTuning& tuning = GetUnpackTuning();
  tuning.bufferRouteLimit = size % 2 ? 0 : 524288000;
  tuning.copyPieceSize = 1000;

  const std::string destination = box.output + "/install";
  Check(platform::MakeDirectory(destination));
  std::vector<int> events;
  SetPackageErrorCode(kPackageNoError);
  const platform::HRESULT result = UnpackPackage(
      package.c_str(),
      [&events](int code, int value1, int) {
        if (code < 100) events.push_back(code);
        return 1;
      },
      Utf8StringToWide(destination).c_str(), true, true);
  Check(!events.empty() && events.front() == kUnpackEventStart);
  if (result == platform::S_OK) {
    Check(read == platform::S_OK);
    Check(events.back() == kUnpackEventFinished && GetPackageErrorCode() == kPackageNoError);
    Check(platform::IsRegularFile(destination + "/uninstall.exe"));
    Check(platform::GetPathInfo(destination + "/uninstall.exe.bin").size == SetupInfo::kSize);
  } else {
    Check(result == platform::E_FAIL && events.back() == kUnpackEventFailed);
    const int error = GetPackageErrorCode();
    Check(error == kPackageOffsetError || error == kPackageReadFileError || error == kPackageUnzipFileError ||
          error == kPackageMallocError);
    // Both read the block the same way.
    Check(read == platform::S_OK || error == kPackageOffsetError);
  }
  CheckInside(destination);
  // Nothing beside the destination, and no temporary file left behind.
  std::vector<platform::DirectoryEntry> outputs;
  Check(platform::ListDirectory(box.output, &outputs) && outputs.size() == 1 && outputs[0].name == "install");
  Check(IsEmptyFolder(box.temporary));
  Check(platform::DeleteTree(destination));
  return 0;
}
