// Manifest loading: every missing or bad field gives its error code, state and event.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/download/testable_downloader.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/test_mirror.h"

namespace {

using testsupport::ManifestOptions;
using testsupport::MakeManifest;

// Stops after loading: records the cfg that would be downloaded.
class LoadOnlyDownloader : public DownloaderCurl {
 public:
  // BeginDownload can run on the downloader's own thread (the StartFromBuffer test below polls
  // begun from the test thread, hence the atomic), so the destructor stops and joins first so
  // nothing reaches loaded or begun after they are destroyed.
  ~LoadOnlyDownloader() override { StopAndJoin(); }
  // Replaces the transfer: it keeps a copy of the parsed cfg for the test to inspect, counts the
  // call and returns 0 without contacting any mirror.
  int BeginDownload(DownloadCfg* cfg) override {
    loaded = *cfg;
    ++begun;
    return 0;
  }
  DownloadCfg loaded;
  std::atomic<int> begun{0};
};

// Gives n distinct mirror URLs on the loopback host; Urls(2) yields .../download/m0/p.bin and
// .../download/m1/p.bin. They are only parsed, never requested, since LoadOnlyDownloader stops
// before any transfer.
std::vector<std::string> Urls(int n) {
  std::vector<std::string> urls;
  for (int i = 0; i < n; ++i) urls.push_back("http://127.0.0.1:9/download/m" + std::to_string(i) + "/p.bin");
  return urls;
}

// One row per manifest: result is what LoadConfigBuffer returns, error and state are read back
// afterwards, events4 is how many events arrive (each must be event 4 with values 0, 0), and
// validUrls counts URLs marked valid, checked only when begun is 1.
struct ManifestCase {
  const char* name;
  std::string text;
  int result;
  int error;
  int state;
  int events4;  // event 4 (0, 0) sent
  int begun;
  int validUrls;
};

}  // namespace

TEST(Manifest, TableOfFieldsGivesResultErrorStateAndEvent) {
  // 2 MiB plus 17 bytes, which the loaded cfg must describe with exactly three block hashes
  // (checked below).
  const std::string content = testsupport::SeededContent(2 * 1048576 + 17, 3);
  // Every case shares the same content, so only the URL count and the one changed option differ
  // between rows.
  auto with = [&](int urls, ManifestOptions options) { return MakeManifest(content, Urls(urls), options); };
  // Each options object changes a single field from the defaults. The table shows that a declared
  // urlSize caps the valid URLs: 12 declared of 12 gives 10 valid, 2 declared of 7 gives 2.
  ManifestOptions v2, noVersion, v0, urlSize12, urlSize2, huge, zero, hashTooMany, hashMissing, lower;
  v2.version = "2";
  noVersion.version = "";
  v0.version = "0";
  urlSize12.urlSize = 12;
  urlSize2.urlSize = 2;
  // 3000000000 is above the largest int (2147483647), and fileSize is compared as an int below;
  // both it and 0 are rejected with error 6.
  huge.size = 3000000000LL;
  zero.size = 0;
  hashTooMany.hashSize = 5;
  hashMissing.dropHashItem = 2;
  lower.lowerCaseHash = true;
  // The prefix is 28 characters, so this URL is 1128 long; its row expects error 8.
  std::string longUrl = "http://127.0.0.1:9/download/" + std::string(1100, 'a');

  // Successful loads give result 0, error 0, state 0, no event and one BeginDownload. Every
  // failure returns an error (kE_INVALIDARG only for text that is not XML), sends one event 4 and
  // never begins: state 3 for version faults, 4 for the rest.
  const ManifestCase cases[] = {
      {"version 1", with(3, {}), 0, 0, 0, 0, 1, 3},
      {"version 0", with(3, v0), 0, 0, 0, 0, 1, 3},
      {"version 2", with(3, v2), kE_ABORT, 2, 3, 1, 0, 0},
      {"version missing", with(3, noVersion), kE_ABORT, 5, 3, 1, 0, 0},
      {"url size 12 of 12", with(12, urlSize12), 0, 0, 0, 0, 1, 10},
      {"url size 2 of 7", with(7, urlSize2), 0, 0, 0, 0, 1, 2},
      {"size 3e9", with(2, huge), kE_ABORT, 6, 4, 1, 0, 0},
      {"size 0", with(2, zero), kE_ABORT, 6, 4, 1, 0, 0},
      {"hash count one too many", with(2, hashTooMany), kE_ABORT, 9, 4, 1, 0, 0},
      {"hash item missing", with(2, hashMissing), kE_ABORT, 10, 4, 1, 0, 0},
      {"over-long url", MakeManifest(content, {longUrl}), kE_ABORT, 8, 4, 1, 0, 0},
      {"not xml", "<download size=", kE_INVALIDARG, 4, 4, 1, 0, 0},
  };
  // A fresh downloader per row keeps one row's error code and state from carrying into the next.
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoadOnlyDownloader downloader;
    EventLog events;
    // The callback is installed before loading, so the failure event sent during LoadConfigBuffer
    // is captured.
    downloader.SetCallback(events.Callback());
    const int result = downloader.LoadConfigBuffer(c.text.c_str(), static_cast<int>(c.text.size()));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(downloader.GetErrorCode(), c.error);
    EXPECT_EQ(downloader.GetState(), c.state);
    EXPECT_EQ(downloader.begun, c.begun);
    // A failed load must never leave the downloader running.
    EXPECT_FALSE(downloader.IsRunning() && c.result != 0);
    const auto list = events.Events();
    // ASSERT keeps list[0] from being read on an empty list, but a mismatch also ends the whole
    // test, skipping the remaining rows.
    ASSERT_EQ(static_cast<int>(list.size()), c.events4);
    if (c.events4 == 1) {
      EXPECT_EQ(list[0].code, 4);
      EXPECT_EQ(list[0].value1, 0);
      EXPECT_EQ(list[0].value2, 0);
    }
    // loaded is only filled by BeginDownload, so its fields are checked only when that ran.
    if (c.begun == 1) {
      int valid = 0;
      for (const UrlCfg& url : downloader.loaded.urls) valid += url.valid;
      EXPECT_EQ(valid, c.validUrls);
      // The cfg must carry the manifest's size, three block hashes, two ranges per mirror and a
      // 32-character file hash (an MD5 written as hex).
      EXPECT_EQ(downloader.loaded.fileSize, static_cast<int>(content.size()));
      EXPECT_EQ(downloader.loaded.blockMd5s.size(), 3u);
      EXPECT_EQ(downloader.loaded.rangesPerMirror, 2);
      EXPECT_EQ(downloader.loaded.fileMd5.size(), 32u);
    }
  }
}

class ManifestFileTest : public ::testing::Test {
 protected:
  // Each test gets its own unique temporary folder; TearDown deletes it with everything inside,
  // including links the tests plant.
  void SetUp() override { folder_ = platform::CreateUniqueTempFolder("", "lumenix-manifest-"); }
  void TearDown() override { platform::DeleteTree(folder_); }
  std::string Write(const std::string& name, const std::string& data) {
    const std::string path = folder_ + "/" + name;
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the path is returned.
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  std::string folder_;
};

TEST_F(ManifestFileTest, CompleteTargetEndsAtOnceWithoutRequests) {
  // The target already holds exactly this content. The run must finish with event 5 carrying (0,
  // 1), state 5 and error 1 named "NoNeedDownload", and without a single request to the mirror.
  const std::string content = testsupport::SeededContent(1048576 + 5, 9);
  testsupport::TestMirror mirror(content);
  const std::string target = Write("package.exe", content);
  const std::string manifest = MakeManifest(content, {mirror.Url()});
  IDownloader* downloader = nullptr;
  ASSERT_TRUE(CreateDownloader(&downloader));
  EventLog events;
  downloader->SetCallback(events.Callback());
  ASSERT_EQ(downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target), 0);
  // Waits up to 500 × 10 ms = 5 s for the first event.
  for (int i = 0; i < 500 && events.Events().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto list = events.Events();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].code, 5);
  EXPECT_EQ(list[0].value1, 0);
  EXPECT_EQ(list[0].value2, 1);
  EXPECT_EQ(downloader->GetState(), 5);
  EXPECT_EQ(downloader->GetErrorCode(), 1);
  EXPECT_EQ(downloader->GetErrorName(), "NoNeedDownload");
  EXPECT_FALSE(downloader->IsRunning());
  EXPECT_TRUE(mirror.Requests().empty());
  // The downloader is destroyed before the check, so the check also covers cleanup at destruction.
  delete downloader;
  EXPECT_TRUE(platform::IsRegularFile(target));  // a complete package is never removed
}

TEST_F(ManifestFileTest, LowerCaseHashNeverMatchesSoTheFileIsFetchedAgain) {
  // Same content on disk, but with the hash in lower case the completeness check fails.
  // BeginDownload is reached and the error stays 0 instead of the 1 seen in the previous test.
  const std::string content = testsupport::SeededContent(1000, 4);
  const std::string target = Write("package.exe", content);
  ManifestOptions lower;
  lower.lowerCaseHash = true;
  const std::string manifest = MakeManifest(content, Urls(1), lower);
  LoadOnlyDownloader downloader;
  // BeginDownload happens on another thread after this call returns, so begun is polled for up to
  // 5 s.
  downloader.StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target);
  for (int i = 0; i < 500 && downloader.begun == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(downloader.begun, 1);
  EXPECT_EQ(downloader.GetErrorCode(), 0);
}

TEST_F(ManifestFileTest, ManifestFileLoadsLikeTheBuffer) {
  const std::string content = testsupport::SeededContent(3000, 5);
  const std::string path = Write("m.xml", MakeManifest(content, Urls(2)));
  LoadOnlyDownloader downloader;
  // LoadConfigFile takes the manifest path as a wide string; the target path passed in is kept
  // unchanged in the cfg.
  EXPECT_EQ(downloader.LoadConfigFile(platform::FromNativePath(path), folder_ + "/t.bin"), 0);
  EXPECT_EQ(downloader.begun, 1);
  EXPECT_EQ(downloader.loaded.path, folder_ + "/t.bin");
  LoadOnlyDownloader missing;
  // An unreadable manifest file is reported like text that is not XML: kE_INVALIDARG and error 4.
  EXPECT_EQ(missing.LoadConfigFile(L"/nonexistent/m.xml", "t"), kE_INVALIDARG);
  EXPECT_EQ(missing.GetErrorCode(), 4);
}

TEST_F(ManifestFileTest, ManifestFromUrlIsFetchedThenTheFileDownloads) {
  const std::string content = testsupport::SeededContent(1048576 + 99, 6);
  testsupport::TestMirror fileMirror(content);
  const std::string manifest = MakeManifest(content, {fileMirror.Url()});
  // The second mirror serves the manifest itself at /download/manifest.xml; StartFromUrl fetches
  // it first, then downloads the package from the first mirror.
  testsupport::TestMirror manifestMirror(manifest, "/download/manifest.xml");
  EventLog events;
  TestableDownloader downloader;
  downloader.SetTuning(FastTuning());
  downloader.SetCallback(events.Callback());
  const std::string target = folder_ + "/package.exe";
  ASSERT_EQ(downloader.StartFromUrl(manifestMirror.Url(), target), 0);
  // Waits up to 10 s for either the failure event (4) or completion (5).
  for (int i = 0; i < 1000 && events.Count(4) + events.Count(5) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(events.Count(5), 1);
  EXPECT_EQ(downloader.GetState(), 5);
  // A manifest fetched from a URL leaves a ".cfg" copy beside the target.
  EXPECT_TRUE(platform::IsRegularFile(target + ".cfg"));
  std::ifstream in(target, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  EXPECT_EQ(data.str(), content);

  // A manifest URL that answers 404 three times ends with error 3.
  EventLog failEvents;
  TestableDownloader failing;
  failing.SetCallback(failEvents.Callback());
  // Start still returns 0: the 404 is only reported later, through event 4, error 3 and state 4.
  ASSERT_EQ(failing.StartFromUrl(manifestMirror.Url() + ".missing", folder_ + "/other.exe"), 0);
  for (int i = 0; i < 1000 && failEvents.Count(4) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(failEvents.Count(4), 1);
  EXPECT_EQ(failing.GetErrorCode(), 3);
  EXPECT_EQ(failing.GetState(), 4);
}

namespace {
// The log callback may be called from the downloader's threads, so every access to the collected
// lines takes this mutex.
std::mutex g_logMutex;
std::vector<std::string> g_logLines;
// Returns the size of target + ".cfg" by opening at the end, or -1 when it cannot be opened.
int64_t CfgSize(const std::string& target) {
  std::ifstream in(target + ".cfg", std::ios::binary | std::ios::ate);
  return in ? static_cast<int64_t>(in.tellg()) : -1;
}
void CollectLog(const char* text) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_logLines.push_back(text);
}
}  // namespace

TEST_F(ManifestFileTest, ManifestTransferIsAnItemWrittenIntoTheCfgFileAsItArrives) {
  // The manifest fetch shows in GetStatus as item 0 over [0, manifest size), running at once. Its
  // bytes go into the ".cfg" file as they arrive, so after a one-byte stall the file is exactly 1
  // byte long.
  const std::string content = testsupport::SeededContent(1048576 + 99, 8);
  testsupport::TestMirror fileMirror(content);
  const std::string manifest = MakeManifest(content, {fileMirror.Url()});
  testsupport::TestMirror manifestMirror(manifest, "/download/manifest.xml");
  testsupport::MirrorFaults stall;
  stall.stallAfter = 1;  // the first attempt delivers one byte, then nothing
  manifestMirror.SetFaults(stall);
  {
    // Lines from earlier tests are cleared before the callback is installed, so only this run is
    // counted.
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.clear();
  }
  ILog::GetInstance()->SetCallback(CollectLog);
  EventLog events;
  TestableDownloader downloader;
  DownloadTuning tuning = FastTuning();
  tuning.lowSpeedTimeS = 3;  // how long the stalled attempt lasts
  downloader.SetTuning(tuning);
  downloader.SetCallback(events.Callback());
  const std::string target = folder_ + "/package.exe";
  ASSERT_EQ(downloader.StartFromUrl(manifestMirror.Url(), target), 0);
  EXPECT_TRUE(downloader.IsRunning());
  DownloadStatus status;
  downloader.GetStatus(&status);
  ASSERT_EQ(status.items.size(), 1u);
  const DownloadItem& item = status.items.begin()->second;
  EXPECT_EQ(item.id, 0);
  EXPECT_EQ(item.url, manifestMirror.Url());
  EXPECT_EQ(item.start, 0);
  EXPECT_EQ(item.end, static_cast<int64_t>(manifest.size()));
  EXPECT_EQ(item.status, E_Status_Runing);
  // Polls up to 10 s until the single delivered byte is on disk.
  for (int i = 0; i < 1000 && CfgSize(target) != 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(CfgSize(target), 1);

  // The stalled attempt fails; the next one brings the whole manifest and the download runs.
  manifestMirror.SetFaults(testsupport::MirrorFaults());
  for (int i = 0; i < 3000 && events.Count(4) + events.Count(5) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Unset before checking, so later logging outside this test no longer reaches CollectLog.
  ILog::GetInstance()->SetCallback(nullptr);
  EXPECT_EQ(events.Count(5), 1);
  std::ifstream in(target + ".cfg", std::ios::binary);
  std::stringstream cfg;
  cfg << in.rdbuf();
  // The ".cfg" file holds exactly the manifest: the byte from the stalled attempt is not doubled.
  EXPECT_EQ(cfg.str(), manifest);
  std::lock_guard<std::mutex> lock(g_logMutex);
  int begun = 0;
  // rfind(prefix, 0) == 0 is a prefix test; exactly one log line may report link id 0 beginning.
  for (const std::string& line : g_logLines) begun += line.rfind("Download_BeginDownload : Download link id(0) thread(", 0) == 0;
  EXPECT_EQ(begun, 1);
}

TEST_F(ManifestFileTest, CfgFileIsCreatedAnewAndAFailedOpenLeavesNoItem) {
  const std::string content = testsupport::SeededContent(1000, 12);
  testsupport::TestMirror fileMirror(content);
  const std::string manifest = MakeManifest(content, {fileMirror.Url()});
  testsupport::TestMirror manifestMirror(manifest, "/download/manifest.xml");
  // A link planted at the ".cfg" name: the manifest lands in a file of its own.
  const std::string victim = Write("victim", "precious");
  const std::string target = folder_ + "/package.exe";
  // The downloader must not write through this link into the victim file.
  ASSERT_TRUE(platform::CreateSymbolicLink(victim, target + ".cfg"));
  {
    // The scope destroys the downloader before the link and the victim are checked.
    EventLog events;
    TestableDownloader downloader;
    downloader.SetTuning(FastTuning());
    downloader.SetCallback(events.Callback());
    ASSERT_EQ(downloader.StartFromUrl(manifestMirror.Url(), target), 0);
    for (int i = 0; i < 1000 && events.Count(4) + events.Count(5) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events.Count(5), 1);
  }
  // After the run, ".cfg" is a regular file, no longer the planted link.
  EXPECT_FALSE(platform::GetPathInfo(target + ".cfg").isLink);
  std::ifstream in(victim, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  EXPECT_TRUE(data.str() == "precious");  // not printed: it would be the manifest

  // No ".cfg" file can be made: the start fails and leaves nothing that looks like a transfer.
  TestableDownloader failing;
  // The parent folder does not exist, so no ".cfg" can be created. The start fails at once with
  // kE_INVALIDARG and, unlike the running fetch earlier, GetStatus lists no item.
  EXPECT_EQ(failing.StartFromUrl(manifestMirror.Url(), folder_ + "/missing-folder/package.exe"), kE_INVALIDARG);
  EXPECT_FALSE(failing.IsRunning());
  DownloadStatus status;
  failing.GetStatus(&status);
  EXPECT_TRUE(status.items.empty());
}

// Below the target root (itself a link, as a user's Downloads may be) nothing is reached through
// a link, whichever way the manifest comes: the package and the manifest copy are made in real
// folders, and a complete package lying where the link points is not taken.
TEST_F(ManifestFileTest, NothingBelowTheTargetRootIsReachedThroughALink) {
  const std::string content = testsupport::SeededContent(1048576 + 99, 14);
  testsupport::TestMirror fileMirror(content);
  const std::string manifest = MakeManifest(content, {fileMirror.Url()});
  testsupport::TestMirror manifestMirror(manifest, "/download/manifest.xml");
  // root is a link to real; a target root that is itself a link is accepted.
  const std::string real = folder_ + "/real-downloads";
  const std::string root = folder_ + "/downloads";
  const std::string outside = folder_ + "/outside";
  ASSERT_TRUE(platform::MakeDirectory(real));
  ASSERT_TRUE(platform::CreateSymbolicLink(real, root));
  for (const bool fromUrl : {false, true}) {
    SCOPED_TRACE(fromUrl ? "manifest from a URL" : "manifest from a buffer");
    // Each pass rebuilds both folders and plants a complete package in outside, reached through
    // the link root/Tarvex (which lands in real).
    platform::DeleteTree(real);
    platform::DeleteTree(outside);
    ASSERT_TRUE(platform::MakeDirectory(real));
    ASSERT_TRUE(platform::MakeDirectory(outside));
    ASSERT_TRUE(platform::ReplaceFileContents(outside + "/package.exe", content, 0644, false));
    ASSERT_TRUE(platform::CreateSymbolicLink(outside, root + "/Tarvex"));
    const std::string target = root + "/Tarvex/package.exe";
    // The count before the pass proves that this pass fetched the file rather than accepting the
    // copy in outside.
    const size_t getsBefore = fileMirror.CountFileGets();
    EventLog events;
    TestableDownloader downloader;
    downloader.SetTuning(FastTuning());
    downloader.SetCallback(events.Callback());
    // Only the root itself may be a link; every path component below it must be a real folder.
    downloader.SetTargetRoot(root);
    if (fromUrl) {
      ASSERT_EQ(downloader.StartFromUrl(manifestMirror.Url(), target), 0);
    } else {
      ASSERT_EQ(downloader.StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target), 0);
    }
    for (int i = 0; i < 1000 && events.Count(4) + events.Count(5) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(events.Count(5), 1);
    EXPECT_EQ(downloader.GetErrorCode(), 0);  // fetched, not found complete
    EXPECT_GT(fileMirror.CountFileGets(), getsBefore);
    // The planted Tarvex link has become a real directory holding the fetched package.
    EXPECT_TRUE(platform::IsDirectory(real + "/Tarvex"));
    std::ifstream in(real + "/Tarvex/package.exe", std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    EXPECT_TRUE(data.str() == content);
    // Only a manifest fetched from a URL leaves a ".cfg" copy; one given as a buffer does not.
    EXPECT_EQ(platform::IsRegularFile(real + "/Tarvex/package.exe.cfg"), fromUrl);
    std::vector<platform::DirectoryEntry> there;
    // outside still holds only its own package.exe: nothing was written there through the link.
    ASSERT_TRUE(platform::ListDirectory(outside, &there));
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].name, "package.exe");
  }
}
