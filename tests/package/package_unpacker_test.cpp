// UnpackPackage on packages made by the package maker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "package/corrupted_package_report.h"
#include "package/package_error.h"
#include "package/package_info.h"
#include "package/package_unpacker.h"
#include "package/resource_data.h"
#include "package/setup_info.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "tests/package/package_fixtures.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;
using namespace package_test;

namespace {

const std::string kUninstaller = "#!/bin/sh\necho uninstall\n";

// Makes a folder the process's working folder for the object's lifetime.
class WorkingFolder {
 public:
  // Saves the previous working folder before changing it and restores it on destruction. A failed
  // restore is swallowed through the error_code, so the destructor never throws.
  explicit WorkingFolder(const std::string& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() {
    std::error_code ignored;
    fs::current_path(saved_, ignored);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path saved_;
};

// Builds the sample tree below home and packs it with the package_maker tool into home/name, with
// a fixed sub-folder, product and version. A failing tool is only recorded as a test failure, and
// the path is returned anyway.
std::string MakePackage(const TempHome& home, const std::string& name) {
  MakeSampleTree(home / "src");
  WriteFileBytes(home / "uninstaller", kUninstaller);
  const std::string package = home / name;
  const std::string maker = BinaryDir() + "/tools/package_maker/package_maker";
  EXPECT_EQ(package_test::Run(Quote(maker) + " --folder " + Quote(home / "src") + " --uninstaller " +
                              Quote(home / "uninstaller") + " --out " + Quote(package) +
                              " --subfolder Lumenix --product Lumenix --version 1.2.3 --level 1 >/dev/null"),
            0);
  return package;
}

// Runs one unpack in its constructor and keeps every callback event and the resulting HRESULT.
struct Unpack {
  std::vector<Event> events;
  platform::HRESULT result = 0;
  // An empty folder passes no install path; a root opens the package below it.
  Unpack(const std::string& package, const std::string& folder, bool writeUninstaller = true,
         const std::string& root = "") {
    const std::wstring packagePath = Utf8StringToWide(package), folderPath = Utf8StringToWide(folder);
    // The callback answers 1 to every event and drops its third value.
    auto callback = [this](int code, int v1, int) {
      events.push_back({code, v1});
      return 1;
    };
    // An empty folder becomes a null install pointer, not an empty string.
    const wchar_t* install = folder.empty() ? nullptr : folderPath.c_str();
    // With a root, UnpackPackageBelow opens the package relative to that root.
    result = root.empty() ? UnpackPackage(packagePath.c_str(), callback, install, true, writeUninstaller)
                          : UnpackPackageBelow(Utf8StringToWide(root).c_str(), packagePath.c_str(), callback,
                                               install, true, writeUninstaller);
  }
  // Drops codes of 100 and above (100 carries progress), leaving the sequence of state events,
  // such as {0, 1} for a successful unpack.
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const auto& e : events)
      if (e.code < 100) out.push_back(e.code);
    return out;
  }
  // Returns the value of the last failure event, or 0 when none was reported.
  int LastFailure() const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->code == kUnpackEventFailed) return it->value1;
    return 0;
  }
};

// The payload of a package, cut out with its block's offsets.
std::string Payload(const std::string& package) {
  // Cuts the payload out using the offset and size read from the package's own block.
  SetupInfo info;
  EXPECT_EQ(ReadPackageInfo(Utf8StringToWide(package).c_str(), &info), platform::S_OK);
  return ReadFileBytes(package).substr(info.PayloadOffset(), info.PayloadSize());
}

// Writes value little-endian, lowest byte first, over the eight bytes from at; the caller keeps at
// + 8 within the string.
void PutU64(std::string* bytes, size_t at, uint64_t value) {
  for (size_t i = 0; i < 8; ++i) (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

// The log callback and Has both lock g_logMutex around g_logLines.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
void KeepLogLine(const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.push_back(text);
}

// The process log's lines while it lives.
struct LogCapture {
  // Clears lines kept before the capture, so Has sees only this capture's lines. The callback and
  // the list are global, so only one capture can be active at a time.
  LogCapture() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.clear();
    GetLog()->SetCallback(&KeepLogLine);
  }
  // Removing the callback stops capturing but keeps the lines already captured.
  ~LogCapture() { GetLog()->SetCallback(nullptr); }
  bool Has(const std::string& line) const {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return std::find(g_logLines.begin(), g_logLines.end(), line) != g_logLines.end();
  }
};

}  // namespace

// kBuffer keeps the default tuning. The two file routes force the file path and differ only in
// whether the kernel copy is used.
enum class Route { kBuffer, kFileKernelCopy, kFileReadsAndWrites };

class PackageUnpackerRoutes : public ::testing::TestWithParam<Route> {};

TEST_P(PackageUnpackerRoutes, PackageBecomesTheFolder7zzExtracts) {
  TempHome home;
  const UnpackTuning saved = GetUnpackTuning();
  // Lowering bufferRouteLimit below the payload size forces the file route, and the 65536-byte
  // pieces split the copy into many steps.
  if (GetParam() != Route::kBuffer) {
    GetUnpackTuning().bufferRouteLimit = 1000;  // the sample payload is far larger
    GetUnpackTuning().copyPieceSize = 65536;
    GetUnpackTuning().kernelCopy = GetParam() == Route::kFileKernelCopy;
  }
  fs::create_directories(home / "tmp");
  // Temporary files go to home/tmp, which must be empty again at the end.
  setenv("TMPDIR", (home / "tmp").c_str(), 1);
  const std::string package = MakePackage(home, "Lumenix(1.2.3).exe");
  WriteFileBytes(home / "payload.7z", Payload(package));
  // 7zz's own extraction of the payload is the expected tree.
  ASSERT_EQ(package_test::Run("7zz x -bso0 -bsp0 -o" + Quote(home / "oracle") + " " + Quote(home / "payload.7z")), 0);

  Unpack unpack(package, home / "Program Files/Lumenix");
  // Tuning and TMPDIR are restored before any ASSERT. An ASSERT returns early and would leave
  // these process-wide settings changed for later tests.
  GetUnpackTuning() = saved;
  unsetenv("TMPDIR");
  ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
  EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 1}));
  int last = 0, progressCount = 0;
  // Progress events must rise strictly and end at exactly 100.
  for (const auto& e : unpack.events) {
    if (e.code != 100) continue;
    ++progressCount;
    EXPECT_GT(e.value1, last);
    last = e.value1;
  }
  EXPECT_GT(progressCount, 0);
  EXPECT_EQ(last, 100);

  const std::string installed = home / "Program Files/Lumenix";
  EXPECT_EQ(ReadFileBytes(installed + "/uninstall.exe"), kUninstaller);
  EXPECT_NE(fs::status(installed + "/uninstall.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  // The installed uninstall.exe.bin is exactly SetupInfo::kSize long, and its first 4096 bytes
  // equal the package's block.
  SetupInfo block, copy;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(package).c_str(), &block), platform::S_OK);
  ASSERT_EQ(ReadPackageInfoFile(Utf8StringToWide(installed + "/uninstall.exe.bin").c_str(), &copy), platform::S_OK);
  EXPECT_EQ(fs::file_size(installed + "/uninstall.exe.bin"), SetupInfo::kSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.bytes), 4096), std::string(reinterpret_cast<char*>(copy.bytes), 4096));
  EXPECT_EQ(copy.SubFolderName(), "Lumenix");
  EXPECT_EQ(copy.VersionText(), "1.2.3");

  // The two uninstaller files are not in the payload, so they are removed before comparing with
  // 7zz's tree.
  fs::remove(installed + "/uninstall.exe");
  fs::remove(installed + "/uninstall.exe.bin");
  EXPECT_EQ(DescribeTree(installed), DescribeTree(home / "oracle"));
  EXPECT_EQ(GetPackageInstallPath(), Utf8StringToWide(installed));
  EXPECT_TRUE(fs::is_empty(home / "tmp"));  // no temporary archive is left behind
  // The untouched package still passes its digest check.
  EXPECT_TRUE(CheckPackageMd5(Utf8StringToWide(package).c_str()));
}

INSTANTIATE_TEST_SUITE_P(BufferAndFile, PackageUnpackerRoutes,
                         ::testing::Values(Route::kBuffer, Route::kFileKernelCopy, Route::kFileReadsAndWrites));

TEST(PackageUnpacker, APayloadOfExactlyTheLimitTakesTheBufferRoute) {
  TempHome home;
  fs::create_directories(home / "tmp");
  home.Set("TMPDIR", home / "tmp");
  const std::string package = MakePackage(home, "p.exe");
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(package).c_str(), &info), platform::S_OK);
  // The buffer route is taken when the payload size is at most the limit: a limit equal to the
  // size still buffers, and one byte less switches to the file route.
  const struct {
    uint64_t limit;
    const char* route;
  } cases[] = {{info.PayloadSize(), "Unpack file use buffer.\n"}, {info.PayloadSize() - 1, "Unpack file use File.\n"}};
  const UnpackTuning saved = GetUnpackTuning();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    fs::remove_all(home / "out");
    GetUnpackTuning().bufferRouteLimit = c.limit;
    LogCapture log;
    Unpack unpack(package, home / "out");
    GetUnpackTuning() = saved;
    ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
    EXPECT_TRUE(log.Has(c.route));
    // Exactly one of the two route messages is logged.
    EXPECT_NE(log.Has("Unpack file use buffer.\n"), log.Has("Unpack file use File.\n"));
    fs::remove(home / "out/uninstall.exe");
    fs::remove(home / "out/uninstall.exe.bin");
    EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
    EXPECT_TRUE(fs::is_empty(home / "tmp"));
  }
}

// The payload comes from the file whose block and offsets were checked, whatever happens
// to its name in between.
TEST(PackageUnpacker, ThePayloadIsReadFromTheCheckedFileEvenWhenItsNameChanges) {
  TempHome home;
  fs::create_directories(home / "tmp");
  home.Set("TMPDIR", home / "tmp");
  const std::string package = MakePackage(home, "p.exe");
  // other has the package's size, with every byte from the payload offset on set to 0x5a. Its
  // block is intact, but its payload would extract to nothing valid.
  std::string other = ReadFileBytes(package);
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(package).c_str(), &info), platform::S_OK);
  std::fill(other.begin() + static_cast<std::ptrdiff_t>(info.PayloadOffset()), other.end(), '\x5a');
  WriteFileBytes(home / "other.exe", other);

  const struct {
    const char* name;
    bool replace;  // else the name is only moved away
  } changes[] = {{"moved away", false}, {"replaced by a file of the same size", true}};
  const UnpackTuning saved = GetUnpackTuning();
  // Limits one below and equal to the payload size run the file route and the buffer route in
  // turn.
  for (const uint64_t limit : {info.PayloadSize() - 1, info.PayloadSize()}) {
    for (const auto& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (limit < info.PayloadSize() ? ", file route" : ", buffer route"));
      fs::remove_all(home / "out");
      GetUnpackTuning().bufferRouteLimit = limit;
      // afterChecks runs once the unpacker has checked the block and offsets. It moves the package
      // away and, in the second case, puts other.exe at the package's name.
      GetUnpackTuning().afterChecks = [&] {
        fs::rename(package, home / "moved.exe");
        if (change.replace) fs::copy_file(home / "other.exe", package);
      };
      // The unpack must still produce the source tree, so the payload has to come from the file
      // opened for the checks, not from a reopen by name.
      Unpack unpack(package, home / "out");
      GetUnpackTuning() = saved;
      // Removes whatever now has the package's name and moves the original back for the next
      // round; removing a missing name just returns false.
      fs::remove(package);
      fs::rename(home / "moved.exe", package);
      ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
      fs::remove(home / "out/uninstall.exe");
      fs::remove(home / "out/uninstall.exe.bin");
      EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
      EXPECT_TRUE(fs::is_empty(home / "tmp"));
    }
  }
}

// A package below a root (the folder a download was made in) is opened without following a
// link below the root, in the folder chain or at its name: the unpack fails rather than
// unpack what such a link points at. The root itself may be a link.
TEST(PackageUnpacker, BelowARootNoLinkToThePackageIsFollowed) {
  TempHome home;
  const std::string package = MakePackage(home, "p.exe");
  const std::string elsewhere = home / "elsewhere";
  fs::create_directories(elsewhere + "/Lumenix");
  fs::copy_file(package, elsewhere + "/Lumenix/p.exe");
  const struct {
    const char* name;
    const char* linkAt;  // below the root; empty: none
    const char* linkTo;  // below elsewhere
    bool rootIsALink;
    bool unpacked;
  } cases[] = {
      {"no link", "", "", false, true},
      {"the root is a link", "", "", true, true},
      {"a link in the folder chain", "Tarvex", "", false, false},
      {"a link at the package's name", "Tarvex/Lumenix/p.exe", "Lumenix/p.exe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home / "Downloads");
    fs::remove_all(home / "real");
    fs::remove_all(home / "out");
    // When the root is a link, the files live in real and Downloads links to it.
    const std::string downloads = c.rootIsALink ? home / "real" : home / "Downloads";
    fs::create_directories(downloads);
    if (c.rootIsALink) fs::create_directory_symlink(downloads, home / "Downloads");
    const std::string root = home / "Downloads";
    fs::create_directories(root + "/Tarvex/Lumenix");
    // With linkAt set, that path is replaced by a link into elsewhere. For Tarvex the target is
    // elsewhere itself, whose Lumenix/p.exe makes the same package path resolve to a real package.
    if (*c.linkAt) {
      fs::remove_all(root + "/" + c.linkAt);
      fs::create_symlink(elsewhere + "/" + c.linkTo, root + "/" + c.linkAt);
    } else {
      fs::copy_file(package, root + "/Tarvex/Lumenix/p.exe");
    }
    // The package path always names Tarvex/Lumenix/p.exe below the root, whether or not links lie
    // on the way.
    Unpack unpack(root + "/Tarvex/Lumenix/p.exe", home / "out", true, root);
    if (c.unpacked) {
      ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
      EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 1}));
      fs::remove(home / "out/uninstall.exe");
      fs::remove(home / "out/uninstall.exe.bin");
      EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
    } else {
      EXPECT_EQ(unpack.result, platform::E_FAIL);
      // A refused package reports codes 0 then 2, sets a package error and leaves out missing or
      // empty.
      EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 2}));
      EXPECT_NE(GetPackageErrorCode(), 0);
      EXPECT_TRUE(!fs::exists(home / "out") || fs::is_empty(home / "out"));
    }
  }
  // Outside the root the package is not below it.
  Unpack outside(package, home / "out2", true, home / "Downloads");
  EXPECT_EQ(outside.result, platform::E_FAIL);
}

TEST(PackageUnpacker, WithoutTheUninstallerFlagNoUninstallerIsWritten) {
  TempHome home;
  const std::string package = MakePackage(home, "p.exe");
  // The third argument turns off writing the uninstaller.
  Unpack unpack(package, home / "out", false);
  ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
  EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(fs::exists(home / "out/uninstall.exe"));
  EXPECT_FALSE(fs::exists(home / "out/uninstall.exe.bin"));
  EXPECT_EQ(DescribeTree(home / "out"), DescribeTree(home / "src"));
}

// Without an install path the package goes to the program files folder plus the block's
// sub-folder; the 64-bit folder only when the block's flag asks for it on a 64-bit system.
TEST(PackageUnpacker, WithoutAnInstallPathTheProgramFilesFolderAndSubFolderAreUsed) {
  TempHome home;
  MakeSampleTree(home / "src");
  // -snl stores the link as a link. The payload is made once and repacked into a package for each
  // case.
  ASSERT_TRUE(Make7zz(home / "payload.7z", home / "src", ".", "-snl -mx=1"));
  WriteFileBytes(home / "uninstaller", kUninstaller);
  // ProgramW6432 points into the sandbox. The case with the 64-bit flag on a 64-bit system expects
  // this folder as its base.
  home.Set("ProgramW6432", home / "Program Files");
  const std::string programFiles = platform::GetKnownFolderPath(platform::KnownFolder::ProgramFiles);
  // For a user who is not root the program files folder is ~/.local/opt, in the sandbox. As
  // root it is /opt: there the sub-folder climbs back into the sandbox, made the working folder,
  // through /proc/self/cwd, which keeps it within the field whatever the sandbox's path.
  std::string subFolder = "Tarvex/Lumenix";
  std::optional<WorkingFolder> inSandbox;
  // Worked example: a programFiles of "/opt" contains one '/', giving
  // "../proc/self/cwd/pf/Lumenix", which resolves to home/pf/Lumenix once home is the working
  // folder.
  if (programFiles.rfind(home.path() + "/", 0) != 0) {
    subFolder.clear();
    for (char c : programFiles)
      if (c == '/') subFolder += "../";
    subFolder += "proc/self/cwd/pf/Lumenix";
    inSandbox.emplace(home.path());
  }
  // The sub-folder must fit the block's fixed-width field.
  ASSERT_LT(subFolder.size(), SetupInfo::kSubFolderWidth);

  const struct {
    const char* name;
    bool flag64;
    bool system64;
    std::string subFolder;
    std::string base;
  } cases[] = {
      {"64-bit flag on a 64-bit system", true, true, "Tarvex/Lumenix", home / "Program Files"},
      {"64-bit flag on a 32-bit system", true, false, subFolder, programFiles},
      {"no 64-bit flag", false, true, subFolder, programFiles},
  };
  const std::string maker = BinaryDir() + "/tools/package_maker/package_maker";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(package_test::Run(Quote(maker) + " --payload " + Quote(home / "payload.7z") + " --uninstaller " +
                                Quote(home / "uninstaller") + " --out " + Quote(home / "p.exe") + " --subfolder " +
                                Quote(c.subFolder) + (c.flag64 ? " --64bit" : "") + " >/dev/null"),
              0);
    platform::OsVersionInfo os;
    os.is64Bit = c.system64;
    // The reported bitness is overridden for this unpack only and reset right after, before any
    // ASSERT can return.
    platform::SetOsVersionInfo(os);
    Unpack unpack(home / "p.exe", "");
    platform::ResetOsVersionInfo();
    ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
    const std::wstring expected = JoinPath(Utf8StringToWide(c.base), Utf8StringToWide(c.subFolder));
    EXPECT_EQ(GetPackageInstallPath(), expected);
    const std::string installed = WideStringToUtf8(expected);
    EXPECT_EQ(ReadFileBytes(installed + "/uninstall.exe"), kUninstaller);
    fs::remove(installed + "/uninstall.exe");
    fs::remove(installed + "/uninstall.exe.bin");
    EXPECT_EQ(DescribeTree(installed), DescribeTree(home / "src"));
    // Each case's install folder is removed so the next case starts from nothing.
    fs::remove_all(installed);
  }
}

TEST(PackageUnpacker, DamagedPackagesFailWithTheirCodes) {
  TempHome home;
  const std::string good = ReadFileBytes(MakePackage(home, "good.exe"));
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(home / "good.exe").c_str(), &info), platform::S_OK);
  // In the good package the block starts at 4096, so the block's fields are patched at 4096 plus
  // their offsets, while the block's own offset is the u64 at byte 32.
  const size_t block = 4096;

  struct Case {
    const char* name;
    std::string bytes;
    int error;
  };
  std::vector<Case> cases;
  cases.push_back({"under 4 KiB", good.substr(0, 4095), kPackageOffsetError});
  std::string offset = good;
  // With the block offset at size − 4095, a 4096-byte block would end one byte past the file.
  PutU64(&offset, 32, good.size() - 4095);
  cases.push_back({"block past the end", offset, kPackageOffsetError});
  std::string huge = good;
  // ~0 − 10 plus the block's 4096 bytes passes 2^64; the test expects an offset error, not a wrap
  // to a small offset.
  PutU64(&huge, 32, ~0ull - 10);
  cases.push_back({"block offset overflowing", huge, kPackageOffsetError});
  std::string payload = good;
  // One byte more than the file holds fails while reading, not as an offset error.
  PutU64(&payload, block + SetupInfo::kPayloadSizeAt, info.PayloadSize() + 1);
  cases.push_back({"payload one byte past the end", payload, kPackageReadFileError});
  std::string wrap = good;
  PutU64(&wrap, block + SetupInfo::kPayloadSizeAt, ~0ull);
  cases.push_back({"payload size wrapping", wrap, kPackageReadFileError});
  std::string uninstaller = good;
  PutU64(&uninstaller, block + SetupInfo::kUninstallerOffsetAt, good.size() - 3);
  cases.push_back({"uninstaller past the end", uninstaller, kPackageOffsetError});
  std::string corrupt = good;
  // XOR with 0x33 over 100 bytes inside the payload damages the archive data but leaves the block
  // intact, so the failure comes from extraction.
  for (size_t at = info.PayloadOffset() + 3000; at < info.PayloadOffset() + 3100; ++at) corrupt[at] ^= 0x33;
  cases.push_back({"corrupted payload", corrupt, kPackageUnzipFileError});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(home / "case.exe", c.bytes);
    fs::remove_all(home / "out");
    Unpack unpack(home / "case.exe", home / "out");
    EXPECT_EQ(unpack.result, platform::E_FAIL);
    EXPECT_EQ(GetPackageErrorCode(), c.error);
    EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 2}));
    // The failure event carries kPackageSetupFileError in every case; only GetPackageErrorCode
    // tells the specific cause.
    EXPECT_EQ(unpack.LastFailure(), kPackageSetupFileError);
    EXPECT_FALSE(fs::exists(home / "out/uninstall.exe"));
  }

  Unpack missing(home / "missing.exe", home / "out");
  EXPECT_EQ(missing.result, platform::E_FAIL);
  // A package that cannot be opened leaves -1 as the error code rather than a named package error.
  EXPECT_EQ(GetPackageErrorCode(), -1);
  EXPECT_EQ(missing.Codes(), (std::vector<int>{0, 2}));

  // With null pointers the call fails at once with E_POINTER.
  EXPECT_EQ(UnpackPackage(nullptr, nullptr, nullptr, true, true), platform::E_POINTER);
  EXPECT_EQ(GetPackageErrorCode(), kPackagePointNull);

  // The uninstaller cannot be written: a folder stands at its name.
  fs::remove_all(home / "out");
  fs::create_directories(home / "out/uninstall.exe");
  Unpack blocked(home / "good.exe", home / "out");
  EXPECT_EQ(blocked.result, platform::E_FAIL);
  EXPECT_EQ(GetPackageErrorCode(), kPackageInstallFileError);
  EXPECT_EQ(blocked.Codes(), (std::vector<int>{0, 2}));

  // A flipped uninstaller byte fails the digest check.
  std::string tampered = good;
  // The digest covers the uninstaller's bytes.
  tampered[info.UninstallerOffset()] ^= 1;
  WriteFileBytes(home / "tampered.exe", tampered);
  EXPECT_FALSE(CheckPackageMd5(Utf8StringToWide(home / "tampered.exe").c_str()));
}

TEST(PackageUnpacker, MissingInstallFolderIs10002) {
  TempHome home;
  const std::string package = MakePackage(home, "p.exe");
  WriteFileBytes(home / "file", "x");
  // dangling points at a name that never exists, and file-link points at a regular file.
  fs::create_symlink(home / "nowhere", home / "dangling");
  fs::create_symlink(home / "file", home / "file-link");
  // None of these is, or can become, a folder.
  for (const char* folder : {"file/sub", "dangling", "file-link"}) {
    SCOPED_TRACE(folder);
    Unpack unpack(package, home / folder);
    EXPECT_EQ(unpack.result, platform::E_FAIL);
    EXPECT_EQ(GetPackageErrorCode(), kPackageDirWriteError);
    EXPECT_EQ(unpack.LastFailure(), kPackageDirWriteError);
  }
  // The unpack did not create the dangling link's target.
  EXPECT_FALSE(fs::exists(home / "nowhere"));
}

// The install folder on a file system mounted read-only, or on one too small for the package:
// the unpack fails, and what it met is told apart. The file systems are tmpfs mounts in a
// mount namespace of their own, which only this test's second run (the same test, with the
// folder in its environment) sees; where no such namespace can be made the test is skipped.
TEST(PackageUnpacker, AReadOnlyOrFullInstallFolderIsWhatTheUnpackMet) {
  // In the rerun, the environment names the package, the folder on the tmpfs and a result file.
  // The rerun writes "success failure-kind write-errno" there and returns without further checks.
  if (const char* into = std::getenv("LUMENIX_UNPACK_INTO")) {
    Unpack unpack(std::getenv("LUMENIX_UNPACK_PACKAGE"), into);
    WriteFileBytes(std::getenv("LUMENIX_UNPACK_RESULT"),
                   std::to_string(unpack.result == platform::S_OK) + " " +
                       std::to_string(static_cast<int>(GetUnpackFailure())) + " " +
                       std::to_string(GetPackageWriteError()));
    return;
  }
  TempHome home;
  const std::string package = MakePackage(home, "p.exe");
  struct Case {
    const char* options;  // of the tmpfs mount
    UnpackFailure failure;
    int error;
  } cases[] = {
      {"ro", UnpackFailure::kFolderNotWritable, EROFS},
      {"size=1m", UnpackFailure::kDiskFull, ENOSPC},  // the sample's big file is 3 MB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string folder = home / "mounted", result = home / "result";
    fs::create_directories(folder);
    fs::remove(result);
    home.Set("LUMENIX_UNPACK_INTO", folder);
    home.Set("LUMENIX_UNPACK_PACKAGE", package);
    home.Set("LUMENIX_UNPACK_RESULT", result);
    // Runs this test again with a tmpfs mounted at folder using these options. An empty result
    // file means the rerun could not set that up.
    RerunThisTestOnATmpfs(folder, c.options);
    const std::string outcome = ReadFileBytes(result);
    if (outcome.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    // The rerun must fail with the case's failure kind and errno.
    EXPECT_EQ(outcome, "0 " + std::to_string(static_cast<int>(c.failure)) + " " + std::to_string(c.error));
    EXPECT_TRUE(fs::is_empty(folder));  // the mount was the second run's only
  }
  ::unsetenv("LUMENIX_UNPACK_INTO");
}

// What a failed unpack means, from its package error and the write error it met.
TEST(PackageErrors, UnpackFailureOfTheErrors) {
  const struct {
    int code, error;
    UnpackFailure failure;
  } table[] = {
      {kPackageDirWriteError, 0, UnpackFailure::kFolderNotWritable},  // the folder could not be made
      {kPackageUnzipFileError, EACCES, UnpackFailure::kFolderNotWritable},
      {kPackageUnzipFileError, EPERM, UnpackFailure::kFolderNotWritable},
      {kPackageUnzipFileError, EROFS, UnpackFailure::kFolderNotWritable},
      {kPackageUnzipFileError, ENOSPC, UnpackFailure::kDiskFull},
      {kPackageInstallFileError, EDQUOT, UnpackFailure::kDiskFull},
      {kPackageUnzipFileError, 0, UnpackFailure::kOther},  // a damaged payload
      {kPackageUnzipFileError, EIO, UnpackFailure::kOther},
      {kPackageReadFileError, 0, UnpackFailure::kOther},
      {kPackageNoError, 0, UnpackFailure::kOther},
  };
  // UnpackFailureOf combines the package error with errno. A folder that could not be made, or a
  // permission or read-only error, means not writable; space and quota errors mean a full disk;
  // anything else, including no errno, is other.
  for (const auto& row : table) {
    EXPECT_EQ(UnpackFailureOf(row.code, row.error), row.failure) << row.code << " " << row.error;
  }
}

TEST(PackageUnpacker, InstallFolderThatIsALinkToAFolderIsThatFolder) {
  TempHome home;
  const std::string package = MakePackage(home, "p.exe");
  fs::create_directories(home / "real/Lumenix");
  fs::create_symlink(home / "real", home / "linked");
  // A link inside the install path is followed, so installing into linked/Lumenix fills
  // real/Lumenix.
  Unpack unpack(package, home / "linked/Lumenix");
  ASSERT_EQ(unpack.result, platform::S_OK) << GetPackageErrorName();
  EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 1}));
  fs::create_symlink(home / "real/Lumenix", home / "direct");
  Unpack again(package, home / "direct");
  ASSERT_EQ(again.result, platform::S_OK) << GetPackageErrorName();
  // An install folder that is itself a link stays a link, and the files go into its target.
  EXPECT_TRUE(fs::is_symlink(home / "direct"));
  EXPECT_EQ(ReadFileBytes(home / "real/Lumenix/uninstall.exe"), kUninstaller);
  fs::remove(home / "real/Lumenix/uninstall.exe");
  fs::remove(home / "real/Lumenix/uninstall.exe.bin");
  EXPECT_EQ(DescribeTree(home / "real/Lumenix"), DescribeTree(home / "src"));
}

TEST(PackageErrors, Names) {
  const std::pair<int, const char*> table[] = {
      {0, "NoError"},           {10000, "PointNull"},      {10001, "SetupFileError"}, {10002, "DirWriteError"},
      {10003, "MallocBrror"},   {10004, "InstallFileError"}, {10005, "OpenFileError"}, {10006, "OffsetError"},
      {10007, "ReadFileError"}, {10008, "UnzipFileError"}, {-1, "-1"},              {2, "2"},
  };
  // Codes with no name come back as their decimal text; for example, 2 gives "2".
  for (const auto& [code, name] : table) EXPECT_EQ(GetPackageErrorName(code), name);
}

TEST(SetupInfoBlock, ResetAndBoundedTextFields) {
  SetupInfo info;
  info.bytes[100] = 7;
  // Reset zeroes the block and writes the 8-byte mark at its start.
  info.Reset();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info.bytes), 8), "LXmarkPK");
  EXPECT_EQ(info.bytes[100], 0);
  // A full-width field without a NUL reads only its own bytes, not its neighbour's.
  std::memset(info.bytes + SetupInfo::kFullNameAt, 'F', SetupInfo::kFullNameWidth);
  std::memset(info.bytes + SetupInfo::kBuildDateAt, 'D', SetupInfo::kBuildDateWidth);
  // Reading stops at the field's width, here 16 bytes, instead of running into the build date that
  // follows.
  EXPECT_EQ(info.FullProductName(), std::string(16, 'F'));
  info.SetText(SetupInfo::kVersionAt, SetupInfo::kVersionWidth, std::string(40, 'v'));
  // The setter cuts the text to fit the field: of 40 characters, 31 remain.
  EXPECT_EQ(info.VersionText(), std::string(31, 'v'));
  info.SetU64(SetupInfo::kPayloadSizeAt, 0x0102030405060708ull);
  // SetU64 is little-endian: the lowest byte, 0x08, comes first.
  EXPECT_EQ(info.bytes[SetupInfo::kPayloadSizeAt], 0x08);
  EXPECT_EQ(info.PayloadSize(), 0x0102030405060708ull);
  info.Set64BitFlag(-2);
  // The 64-bit flag holds any int, including negatives.
  EXPECT_EQ(info.Is64BitFlag(), -2);
}

TEST(SetupInfoBlock, WriteAndReadBackAndShortFiles) {
  TempHome home;
  SetupInfo info;
  info.SetText(SetupInfo::kProductNameAt, SetupInfo::kProductNameWidth, "Lumenix");
  const std::wstring path = Utf8StringToWide(home / "block.bin");
  ASSERT_EQ(WritePackageInfo(path.c_str(), info), platform::S_OK);
  SetupInfo back;
  ASSERT_EQ(ReadPackageInfoFile(path.c_str(), &back), platform::S_OK);
  EXPECT_EQ(back.ProductName(), "Lumenix");
  WriteFileBytes(home / "short.bin", std::string(4095, 'x'));
  // A file shorter than one block fails both readers.
  EXPECT_EQ(ReadPackageInfoFile(Utf8StringToWide(home / "short.bin").c_str(), &back), platform::E_FAIL);
  EXPECT_EQ(ReadPackageInfo(Utf8StringToWide(home / "short.bin").c_str(), &back), platform::E_FAIL);
  EXPECT_EQ(ReadPackageInfoFile(nullptr, &back), platform::E_POINTER);
  EXPECT_EQ(WritePackageInfo(nullptr, info), platform::E_POINTER);
}

TEST(ResourceData, BytesUpToTheFirstNul) {
  platform::OverrideResource("xml", 501, std::string("<xml/>\0tail", 11));
  // The type name matches in any letter case and the data stops at the first NUL. An unknown id or
  // a null type gives an empty string.
  EXPECT_EQ(LoadResourceData(501, "xml"), "<xml/>");
  EXPECT_EQ(LoadResourceData(501, "XML"), "<xml/>");
  EXPECT_EQ(LoadResourceData(9999, "xml"), "");
  EXPECT_EQ(LoadResourceData(501, nullptr), "");
  // Overrides are process-wide and are cleared so later tests see none.
  platform::ClearResourceOverrides();
}

TEST(PackageMaker, SameInputGivesTheSameBytes) {
  TempHome home;
  const std::string first = ReadFileBytes(MakePackage(home, "one.exe"));
  // A copy of the tree made later (other timestamps) packs to the same bytes.
  fs::rename(home / "src", home / "old");
  const std::string second = ReadFileBytes(MakePackage(home, "two.exe"));
  ASSERT_GT(first.size(), 8192u);
  EXPECT_TRUE(first == second);
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(home / "one.exe").c_str(), &info), platform::S_OK);
  EXPECT_EQ(info.UninstallerSize(), kUninstaller.size());
  EXPECT_EQ(first.substr(info.UninstallerOffset(), info.UninstallerSize()), kUninstaller);
  EXPECT_EQ(info.PayloadOffset() + info.PayloadSize(), first.size());
  EXPECT_EQ(info.PayloadOffset() % 4096, 0u);  // whole pages for the in-kernel copy
  // The gap between the uninstaller and the payload is zero-filled.
  EXPECT_EQ(first.substr(info.UninstallerOffset() + info.UninstallerSize(),
                         info.PayloadOffset() - info.UninstallerOffset() - info.UninstallerSize()),
            std::string(info.PayloadOffset() - info.UninstallerOffset() - info.UninstallerSize(), '\0'));
  // The payload starts with the 7z signature.
  EXPECT_EQ(first.substr(info.PayloadOffset(), 6), std::string("7z\xBC\xAF\x27\x1C", 6));
}

TEST(CorruptedPackage, MessageOnlyForADamagedUninstallerAndTheAddress) {
  TempHome home;
  const std::string good = ReadFileBytes(MakePackage(home, "good.exe"));
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(Utf8StringToWide(home / "good.exe").c_str(), &info), platform::S_OK);
  std::string bad = good;
  // One flipped bit damages the uninstaller, while the good package must show no message.
  bad[info.UninstallerOffset() + 1] ^= 4;
  WriteFileBytes(home / "bad.exe", bad);
  std::vector<std::wstring> shown;
  // The message box is replaced by a recorder that answers 1, and is reset once both reports are
  // done.
  platform::SetMessageBoxAnswer([&](platform::HWND, const std::wstring& text, const std::wstring& caption, platform::UINT) {
    shown.push_back(caption + L"|" + text);
    return 1;
  });
  ReportCorruptedPackage(Utf8StringToWide(home / "good.exe").c_str());
  EXPECT_TRUE(shown.empty());
  ReportCorruptedPackage(Utf8StringToWide(home / "bad.exe").c_str());
  platform::SetMessageBoxAnswer(nullptr);
  EXPECT_EQ(shown, std::vector<std::wstring>{
                       L"Error:|It looks like the setup file has been corrupted, please download again."});
  // The digest is upper-cased in the address; the version "12.3.45.6789" becomes v=12345678.
  EXPECT_EQ(ComposeCorruptedPackageAddress("Lumenix", true, "12.3.45.6789", "0123456789abcdef0123456789abcdef"),
            "https://www.tarvex.example/report/corrupted?s=2&v=12345678&crc=0123456789ABCDEF0123456789ABCDEF");
}

TEST(PackageUnpacker, PasswordPayloadReportsTheQuestionAndFails) {
  TempHome home;
  MakeSampleTree(home / "src");
  // -psecret encrypts the archive, and the unpacker has no password for it.
  ASSERT_TRUE(Make7zz(home / "secret.7z", home / "src", "readme.txt data", "-psecret -mx=1"));
  WriteFileBytes(home / "uninstaller", kUninstaller);
  const std::string maker = BinaryDir() + "/tools/package_maker/package_maker";
  ASSERT_EQ(package_test::Run(Quote(maker) + " --payload " + Quote(home / "secret.7z") + " --uninstaller " +
                              Quote(home / "uninstaller") + " --out " + Quote(home / "p.exe") + " >/dev/null"),
            0);
  Unpack unpack(home / "p.exe", home / "out");
  EXPECT_EQ(unpack.result, platform::E_FAIL);
  EXPECT_EQ(GetPackageErrorCode(), kPackageUnzipFileError);
  std::vector<int> results;
  for (const auto& e : unpack.events)
    if (e.code == 101) results.push_back(e.value1);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.front(), 260);
  EXPECT_NE(std::find(results.begin(), results.end(), 261), results.end());
  EXPECT_EQ(unpack.Codes(), (std::vector<int>{0, 2}));
  // As with damaged packages, the failure event carries kPackageSetupFileError and no uninstaller
  // is written.
  EXPECT_EQ(unpack.LastFailure(), kPackageSetupFileError);
  EXPECT_FALSE(fs::exists(home / "out/uninstall.exe"));
}
