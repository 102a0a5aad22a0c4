// The demo's build-time pieces: the sample package unpacks to the stand-in program (still
// executable, recording its argument vector) and the data files; the generated manifests
// load in the download engine, describe that package byte for byte and name the fixed
// loopback ports (demo) or the maker's hosts (product, compiled in); the mirror program the
// demo serves them with refuses a taken port with an error that names it.
#include <gtest/gtest.h>

#include "tests/support/test_paths.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/string_helpers.h"

#include "download/downloader.h"
#include "download/downloader_curl.h"
#include "download/mirror_probe.h"
#include "download/released_downloaders.h"
#include "foundation/text_conversion.h"
#include "package/package_unpacker.h"
#include "package/resource_data.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_mirror.h"

namespace {

namespace fs = std::filesystem;

std::string BinaryDir() { return test_paths::BinaryDir(); }
std::string PackagePath() { return BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe"; }
std::string ManifestPath(const char* build, int id) {
  return BinaryDir() + "/generated/manifests/" + build + "/manifest_" + std::to_string(id) + ".xml";
}

// Loads without downloading: keeps the configuration BeginDownload would get.
class LoadOnlyDownloader : public DownloaderCurl {
 public:
  int BeginDownload(DownloadCfg* cfg) override {
    loaded = *cfg;
    ++begun;
    return 0;
  }
  DownloadCfg loaded;
  int begun = 0;
};

}  // namespace

TEST(DemoSampleProduct, PackageUnpacksToTheStandInProgramDataFilesAndUninstaller) {
  TempHome home;
  const std::string folder = home / "Program Files/Tarvex/Lumenix";
  const std::wstring package = Utf8StringToWide(PackagePath()), target = Utf8StringToWide(folder);
  std::vector<int> events;
  const platform::HRESULT result = UnpackPackage(
      package.c_str(),
      [&](int code, int, int) {
        events.push_back(code);
        return 1;
      },
      target.c_str(), true, true);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(events.back(), kUnpackEventFinished);

  const fs::path dir(folder);
  for (const char* name : {"Tarvex Lumenix.exe", "readme.txt", "data/settings.ini", "data/license.txt",
                           "media/sample.dat", "uninstall.exe", "uninstall.exe.bin"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
  }
  EXPECT_EQ(fs::file_size(dir / "media/sample.dat"), 3500000u);
  EXPECT_EQ(fs::file_size(dir / "uninstall.exe.bin"), 4096u);
  EXPECT_NE(fs::status(dir / "Tarvex Lumenix.exe").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(ReadFileBytes(folder + "/readme.txt").find("Tarvex Lumenix (sample package)"), std::string::npos);

  // The stand-in records each run as one line of its arguments, escaped.
  const std::string program = folder + "/Tarvex Lumenix.exe";
  ASSERT_EQ(std::system(("'" + program + "' /install '/add plan'").c_str()), 0);
  ASSERT_EQ(std::system(("'" + program + "' --installmode --runapp 'a\\b'").c_str()), 0);
  EXPECT_EQ(ReadFileBytes(folder + "/invocations.log"),
            program + "\t/install\t/add plan\n" + program + "\t--installmode\t--runapp\ta\\\\b\n");
}

TEST(DemoSampleProduct, ManifestsLoadAndDescribeThePackageAtTheirMirrors) {
  const std::string package = ReadFileBytes(PackagePath());
  ASSERT_FALSE(package.empty());
  struct Case {
    const char* build;
    std::vector<std::string> hosts;  // GetHostFromUrl of each URL, the backup last
  };
  const Case cases[] = {
      {"demo",
       {"127.0.0.1:18501", "127.0.0.1:18502", "127.0.0.1:18503", "127.0.0.1:18504", "127.0.0.1:18505",
        "backup.demo@127.0.0.1:18506"}},
      {"product",
       {"mirror1.tarvex.example", "mirror2.tarvex.example", "mirror3.tarvex.example", "mirror4.tarvex.example",
        "mirror5.tarvex.example", "cdn.tarvex.example"}},
  };
  ResetBackupMarkers();
  TempHome home;
  for (const Case& c : cases) {
    for (int id : {501, 502}) {
      SCOPED_TRACE(std::string(c.build) + " " + std::to_string(id));
      const std::wstring manifest = Utf8StringToWide(ManifestPath(c.build, id));
      LoadOnlyDownloader downloader;
      ASSERT_EQ(downloader.LoadConfigFile(manifest, home / "absent.exe"), 0);
      ASSERT_EQ(downloader.begun, 1);
      EXPECT_EQ(downloader.loaded.fileSize, static_cast<int32_t>(package.size()));
      EXPECT_EQ(downloader.loaded.blockMd5s.size(), (package.size() + 1048575) / 1048576);
      std::vector<std::string> hosts;
      for (const UrlCfg& url : downloader.loaded.urls) {
        if (!url.valid) continue;
        hosts.push_back(GetHostFromUrl(url.url));
        EXPECT_EQ(IsBackupUrl(url.url), hosts.size() == 6) << url.url;
      }
      EXPECT_EQ(hosts, c.hosts);

      // Its digests are the package's: a copy of the package counts as complete.
      std::ofstream(home / "complete.exe", std::ios::binary) << package;
      LoadOnlyDownloader complete;
      EXPECT_EQ(complete.LoadConfigFile(manifest, home / "complete.exe"), 0);
      EXPECT_EQ(complete.GetState(), 5);
      EXPECT_EQ(complete.begun, 0);
    }
  }
  // The product build carries the product manifests, the demo installer the demo ones.
  EXPECT_EQ(LoadResourceData(501, "xml"), ReadFileBytes(ManifestPath("product", 501)));
  EXPECT_EQ(LoadResourceData(502, "xml"), ReadFileBytes(ManifestPath("product", 502)));
  const std::string demoProgram = ReadFileBytes(BinaryDir() + "/tools/sample_product/LumenixSetupDemo");
  EXPECT_NE(demoProgram.find(ReadFileBytes(ManifestPath("demo", 502))), std::string::npos);
  EXPECT_EQ(demoProgram.find("mirror1.tarvex.example"), std::string::npos);
}

// The demo manifest as the engine meets it, on free ports: with the five mirrors answering
// 404, the URL "http://backup.demo@127.0.0.1:PORT/download/..." is recognised as the backup
// mirror by the engine's own markers and delivers the package alone.
TEST(DemoSampleProduct, DemoManifestDownloadsThroughTheBackupMirrorAlone) {
  const std::string package = ReadFileBytes(PackagePath());
  std::string manifest = ReadFileBytes(ManifestPath("demo", 502));
  ASSERT_FALSE(package.empty());
  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors;
  testsupport::MirrorFaults notFound;
  notFound.status = 404;
  for (int i = 0; i < 6; ++i) {
    mirrors.push_back(std::make_unique<testsupport::TestMirror>(package, "/download/lumenix/TarvexLumenixPackage.exe"));
    ReplaceAll(manifest, "127.0.0.1:" + std::to_string(18501 + i), "127.0.0.1:" + std::to_string(mirrors.back()->Port()));
    if (i < 5) mirrors.back()->SetFaults(notFound);
  }
  ResetBackupMarkers();
  TempHome home;
  IDownloader* downloader = nullptr;
  ASSERT_TRUE(CreateDownloader(&downloader));
  std::atomic<int> ended{0};
  downloader->SetCallback([&](int code, int, int) {
    if (code == 4 || code == 5) ended = code;
    return 1;
  });
  ASSERT_EQ(downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), home / "package.exe"), 0);
  for (int waited = 0; waited < 60000 && !ended; waited += 20) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ended, 5);
  EXPECT_EQ(downloader->GetState(), 5);
  const auto used = downloader->GetUsedUrls();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].domain, GetBackupLabel());  // taken as the backup mirror, not as a sixth mirror
  EXPECT_EQ(used[0].url, "http://backup.demo@127.0.0.1:" + std::to_string(mirrors[5]->Port()) +
                             "/download/lumenix/TarvexLumenixPackage.exe");
  EXPECT_GT(mirrors[5]->CountFileGets(), 0u);
  EXPECT_TRUE(ReadFileBytes(home / "package.exe") == package);
  downloader->Stop();
  ReleaseDownloaderAsync(downloader);
  WaitForReleasedDownloaders();  // it closes its file in the sandbox
}

TEST(DemoSampleProduct, MirrorProgramNamesATakenPort) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof(address);
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));

  TempHome home;
  const std::string command = "'" + BinaryDir() + "/tools/test_mirror/lumenix_test_mirror' " + port + " '" +
                              PackagePath() + "' /download/p.exe 2>'" + (home / "err.txt") + "'";
  const int status = std::system(command.c_str());
  ::close(holder);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(ReadFileBytes(home / "err.txt").find("port " + port + " is taken"), std::string::npos)
      << ReadFileBytes(home / "err.txt");
}
