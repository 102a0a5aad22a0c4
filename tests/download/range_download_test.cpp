// Whole downloads from loopback mirrors: verification, repair, faults, stall, stop.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include <curl/curl.h>

#include "download/mirror_probe.h"
#include "platform/file.h"
#include "tests/download/testable_downloader.h"
#include "tests/support/log_lines.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/test_mirror.h"

namespace {

using testsupport::MirrorFaults;
using testsupport::Outage;
using testsupport::TestMirror;

const size_t kFileSize = 6 * 1048576 + 12345;

struct OutageShape;
struct PassingOutage;

class RangeDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::CreateUniqueTempFolder("", "lumenix-download-");
    target_ = folder_ + "/package.exe";
    content_ = testsupport::SeededContent(kFileSize, 77);
  }
  void TearDown() override {
    downloader_.reset();
    mirrors_.clear();
    ResetBackupMarkers();
    platform::DeleteTree(folder_);
  }
  void AddMirrors(int n, const std::string& content) {
    for (int i = 0; i < n; ++i) mirrors_.push_back(std::make_unique<TestMirror>(content));
  }
  void AddMirrors(int n) { AddMirrors(n, content_); }
  // A table's next row starts with no downloader, events, mirrors or backup; without keepTarget
  // the last row's package goes too, since a verified package would not be fetched again.
  void StartRowOver(bool keepTarget = true) {
    downloader_.reset();
    if (!keepTarget) platform::DeleteFile(target_);
    events_.Clear();
    mirrors_.clear();
    ResetBackupMarkers();
  }
  std::vector<std::string> Urls() const {
    std::vector<std::string> urls;
    for (const auto& m : mirrors_) urls.push_back(m->Url());
    return urls;
  }
  // Starts from the manifest and waits for event 4 or 5; the code that ended it, or 0.
  int Run(const DownloadTuning& tuning, int timeoutMs = 60000) {
    return Run(testsupport::MakeManifest(content_, Urls()), tuning, timeoutMs);
  }
  int Run(const std::string& manifest, const DownloadTuning& tuning, int timeoutMs = 60000) {
    downloader_ = std::make_unique<TestableDownloader>();
    downloader_->SetTuning(tuning);
    downloader_->SetCallback(events_.Callback());
    downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
    return WaitEnd(timeoutMs);
  }
  int WaitEnd(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      for (const RecordedEvent& e : events_.Events()) {
        if (e.code == 4 || e.code == 5) return e.code;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
  }
  // Waits until at least bytes are written; false after timeoutMs or an end.
  bool WaitWritten(int64_t bytes, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
      for (const RecordedEvent& e : events_.Events()) {
        if (e.code == 4 || e.code == 5) return false;
        if (e.code == 3 && e.value1 >= bytes) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // From the last event that reported more bytes written to the end's event, in ms.
  int64_t SilenceBeforeTheEnd() const {
    std::chrono::steady_clock::time_point lastWrite{};
    int64_t written = -1;
    for (const RecordedEvent& e : events_.Events()) {
      if (e.code == 3 && e.value1 > written) {
        written = e.value1;
        lastWrite = e.at;
      }
      if (e.code == 4 || e.code == 5) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(e.at - lastWrite).count();
      }
    }
    return -1;
  }
  std::string TargetMd5() const {
    std::ifstream in(target_, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    const std::string bytes = data.str();
    return testsupport::Md5Hex(bytes.data(), bytes.size());
  }
  std::string ContentMd5() const { return testsupport::Md5Hex(content_.data(), content_.size()); }
  // GET ranges of one block repair (one byte into the next block, or the last block).
  static size_t CountRepairRequests(const TestMirror& mirror, int64_t size) {
    size_t n = 0;
    for (const auto& r : mirror.Requests()) {
      long long first = -1, last = -1;
      if (r.method != "GET" || std::sscanf(r.range.c_str(), "bytes=%lld-%lld", &first, &last) != 2) continue;
      if (first % kBlockSize != 0) continue;
      n += last == first + kBlockSize || (last == size - 1 && first == (size - 1) / kBlockSize * kBlockSize);
    }
    return n;
  }
  // A single mirror has nowhere to move a range: a transfer starved by a loaded machine must
  // not end the download.
  // For rows where no mirror is left to deliver: the outage clock runs out soon.
  static DownloadTuning ShortClock(DownloadTuning tuning) {
    tuning.outageLimitMs = 3000;
    return tuning;
  }
  static DownloadTuning SingleMirrorTuning() {
    DownloadTuning tuning = FastTuning();
    tuning.lowSpeedTimeS = 60;
    return tuning;
  }
  // From then to the end's event, in ms.
  int64_t SinceTheEnd(std::chrono::steady_clock::time_point from) const {
    for (const RecordedEvent& e : events_.Events()) {
      if (e.code == 4 || e.code == 5) return std::chrono::duration_cast<std::chrono::milliseconds>(e.at - from).count();
    }
    return -1;
  }
  // The rows of the outage tests.
  void EndsAtTheLimit(const OutageShape& c);
  void RidesOut(const PassingOutage& c);
  size_t CountRangeRequests(const std::string& range) const {
    size_t n = 0;
    for (const auto& m : mirrors_) {
      for (const auto& r : m->Requests()) n += r.range == range;
    }
    return n;
  }

  std::string folder_;
  std::string target_;
  std::string content_;
  std::vector<std::unique_ptr<TestMirror>> mirrors_;
  EventLog events_;
  std::unique_ptr<TestableDownloader> downloader_;
};

}  // namespace

TEST_F(RangeDownloadTest, ThreeMirrorsAtTheRealTimingVerifyAndReportInOrder) {
  AddMirrors(3);
  ASSERT_EQ(Run(DownloadTuning()), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetState(), 5);
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  EXPECT_FALSE(downloader_->IsRunning());
  int64_t last = 0;
  int written = 0;
  for (const RecordedEvent& e : events_.Events()) {
    if (e.code != 3) continue;
    ++written;
    EXPECT_GE(e.value1, last);
    EXPECT_LE(e.value1, e.value2);
    EXPECT_EQ(e.value2, static_cast<int>(kFileSize));
    last = e.value1;
  }
  EXPECT_GT(written, 0);
  EXPECT_EQ(events_.Count(5), 1);
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_GE(events_.Count(7), 6);
  DownloadStatus status;
  downloader_->GetStatus(&status);
  EXPECT_EQ(status.plannedItems, 6);
  EXPECT_GE(status.items.size(), 6u);
  int64_t kib = 0;
  for (const DomainSizeInfo& d : downloader_->GetDomainSizes()) kib += d.size;
  EXPECT_GE(kib, static_cast<int64_t>(kFileSize / 1024) - 3);
  // Every mirror got ranges of its own, and no block needed a repair.
  for (const auto& m : mirrors_) {
    EXPECT_GE(m->CountFileGets(), 2u);
    EXPECT_EQ(CountRepairRequests(*m, kFileSize), 0u);
  }
  EXPECT_TRUE(downloader_->GetRepairLink().empty());
  // The verified package stays, also after the caller's Stop and the release.
  downloader_->Stop();
  downloader_.reset();
  EXPECT_EQ(TargetMd5(), ContentMd5());
}

TEST_F(RangeDownloadTest, CorruptByteServedOnceIsRepairedByOneBlockRequest) {
  AddMirrors(1);
  MirrorFaults corrupt;
  corrupt.corruptOffset = 5000000;
  corrupt.corruptTimes = 1;
  mirrors_[0]->SetFaults(corrupt);
  // No split: a split could cut the one reply that carries the bad byte before it lands.
  DownloadTuning tuning = SingleMirrorTuning();
  tuning.minSplitBytes = static_cast<int64_t>(kFileSize);
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(CountRangeRequests("bytes=4194304-5242880"), 1u);
  EXPECT_EQ(downloader_->GetRepairLink(), mirrors_[0]->Url());
}

TEST_F(RangeDownloadTest, MirrorThatAlwaysCorruptsEndsInRepairFailure) {
  AddMirrors(1);
  MirrorFaults corrupt;
  corrupt.corruptOffset = 5000000;
  mirrors_[0]->SetFaults(corrupt);
  ASSERT_EQ(Run(SingleMirrorTuning()), 4);
  EXPECT_EQ(downloader_->GetErrorCode(), 19);
  EXPECT_EQ(downloader_->GetState(), 4);
  EXPECT_EQ(CountRangeRequests("bytes=4194304-5242880"), 3u);  // three repair rounds
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(events_.Count(4), 1);
  EXPECT_EQ(events_.Count(5), 0);
}

TEST_F(RangeDownloadTest, FaultyMirrorNeverLeavesACorruptFile) {
  struct Case {
    const char* name;
    MirrorFaults faults;
  };
  std::vector<Case> cases(5);
  cases[4].name = "a login page";
  cases[4].faults.loginPage = true;
  cases[4].faults.faultsFrom = 0;  // the ranges only: the size request is answered
  cases[0].name = "404";
  cases[0].faults.status = 404;
  cases[1].name = "ignores Range";
  cases[1].faults.ignoreRange = true;
  cases[2].name = "short body";
  cases[2].faults.shortBy = 1000;
  cases[3].name = "reset mid-transfer";
  cases[3].faults.resetAfter = 300000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    downloader_.reset();
    events_.Clear();
    mirrors_.clear();
    AddMirrors(3);
    mirrors_[0]->SetFaults(c.faults);
    ASSERT_EQ(Run(FastTuning()), 5);
    EXPECT_EQ(TargetMd5(), ContentMd5());
    downloader_.reset();
  }
}

TEST_F(RangeDownloadTest, StalledRangesMoveToAnotherMirror) {
  AddMirrors(3);
  MirrorFaults stall;
  stall.stallAfter = 100000;
  mirrors_[0]->SetFaults(stall);
  DownloadTuning tuning = FastTuning();
  tuning.lowSpeedTimeS = 3;  // the dispatcher notices the silence first
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  DownloadStatus status;
  downloader_->GetStatus(&status);
  int moved = 0;
  for (const auto& [id, item] : status.items) {
    moved += item.url == mirrors_[0]->Url() && item.status == E_Status_StopByDispatch && item.end < item.start + 200000;
  }
  EXPECT_GE(moved, 1);
}

namespace {

// A disk that fills up once a few hundred KiB of the package are stored.
class FullDiskDownloader : public TestableDownloader {
 public:
  ~FullDiskDownloader() override { StopAndJoin(); }
  size_t WriteTargetAt(const char* data, size_t n, int64_t offset) override {
    const int64_t before = stored.fetch_add(static_cast<int64_t>(n));
    const int64_t room = kRoom - before;
    if (room <= 0) return 0;
    return TestableDownloader::WriteTargetAt(data, std::min<size_t>(n, static_cast<size_t>(room)), offset);
  }
  static constexpr int64_t kRoom = 300000;
  std::atomic<int64_t> stored{0};
};

}  // namespace

TEST_F(RangeDownloadTest, FullDiskEndsTheDownloadWithoutBlamingAnyMirror) {
  AddMirrors(3);
  SetBackupMarkers({mirrors_[2]->Domain()}, mirrors_[2]->Domain());
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  for (const bool realDisk : {false, true}) {
    SCOPED_TRACE(realDisk ? "a 2 MiB tmpfs" : "writes refused above the file");
    events_.Clear();
    std::unique_ptr<SmallTmpfs> disk;
    if (realDisk) {
      // Every range thread meets the full disk in the file layer itself, at about the same time.
      disk = std::make_unique<SmallTmpfs>(folder_, 2 * 1048576);
      if (!disk->Mounted()) GTEST_SKIP() << disk->Why();
      target_ = disk->Path() + "/package.exe";
    }
    std::unique_ptr<TestableDownloader> downloader;
    if (realDisk) downloader = std::make_unique<TestableDownloader>();
    else downloader = std::make_unique<FullDiskDownloader>();
    DownloadTuning tuning = FastTuning();
    tuning.outageLimitMs = 600000;  // an end within the wait is not the clock's
    downloader->SetTuning(tuning);
    downloader->SetCallback(events_.Callback());
    downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
    ASSERT_EQ(WaitEnd(60000), 4);
    EXPECT_EQ(downloader->GetState(), 4);
    EXPECT_EQ(downloader->GetErrorCode(), 16);
    EXPECT_EQ(downloader->GetCurlError(), 23);
    // Not a mirror's fault: none is marked, nothing moves to the backup, no link is blamed.
    EXPECT_TRUE(downloader->GetLastFailLink().empty());
    EXPECT_TRUE(downloader->GetBackupSwitches().empty());
    EXPECT_FALSE(downloader->IsUsingBackup());
    for (const std::string& url : Urls()) {
      EXPECT_FALSE(downloader->HealthOf(url)->failed) << url;
    }
    DownloadStatus status;
    downloader->GetStatus(&status);
    EXPECT_EQ(status.items.size(), 6u);  // no range was restarted elsewhere
    downloader.reset();
    EXPECT_EQ(events_.Count(4), 1);
    EXPECT_EQ(events_.Count(5), 0);
    EXPECT_FALSE(platform::PathExists(target_));
  }
}

TEST_F(RangeDownloadTest, FailedRangeWithoutAnyOtherMirrorFailsWithItsCode) {
  AddMirrors(1);
  MirrorFaults down;  // 50,000 bytes, then a reset, and 503 for every request after
  down.downAfterBytes = 50000;
  mirrors_[0]->SetFaults(down);
  ASSERT_EQ(Run(ShortClock(FastTuning())), 4);
  EXPECT_EQ(downloader_->GetErrorCode(), 16);
  EXPECT_EQ(downloader_->GetErrorName(), "DispatchFailError");
  EXPECT_NE(downloader_->GetCurlError(), 0);
  EXPECT_EQ(downloader_->GetLastFailLink(), mirrors_[0]->Url());
  EXPECT_EQ(downloader_->GetState(), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(events_.Count(4), 1);
  EXPECT_FALSE(platform::PathExists(target_));  // the incomplete file is gone
}

namespace {

// How every mirror fails for good, in the rows of the outage tests.
struct OutageShape {
  const char* name;
  bool realTiming;     // the product's timing, but for an outage limit of 8 s
  int status;          // with resetAfter: each mirror serves one range, then fails every request
  int64_t resetAfter;
  Outage outage;       // else: every mirror goes into this outage for good, once a fifth is written
  bool backup;         // a third mirror, the backup, fails with the others
  int64_t trickleBytes = 0;  // Outage::kTrickle: what each reply sends ...
  int tricklePeriodMs = 0;   // ... this often (0: once, then nothing)
  bool ignoreRange = false;  // with status 0 and resetAfter -1: after its range, 200 with the whole file
};

}  // namespace

// However the mirrors fail, the download ends when nothing has been delivered for the limit: not
// sooner (a count of failures never ends it), and once every mirror's last try has brought
// nothing, within two low-speed times and a few passes after it.
void RangeDownloadTest::EndsAtTheLimit(const OutageShape& c) {
  SCOPED_TRACE(c.name);
  StartRowOver();
  AddMirrors(c.backup ? 3 : 2);
  if (c.backup) SetBackupMarkers({mirrors_[2]->Domain()}, mirrors_[2]->Domain());
  MirrorFaults faults;
  if (c.outage == Outage::kNone) {
    faults.cleanGets = 1;
    faults.status = c.status;
    faults.resetAfter = c.resetAfter;
    faults.ignoreRange = c.ignoreRange;
  } else {
    faults.throttleBytesPerSec = 300000;  // the outage begins mid-transfer
  }
  for (auto& m : mirrors_) m->SetFaults(faults);
  DownloadTuning tuning = c.realTiming ? DownloadTuning() : ShortClock(FastTuning());
  if (c.realTiming) tuning.outageLimitMs = 8000;
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(tuning);
  downloader_->SetCallback(events_.Callback());
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  std::chrono::steady_clock::time_point outageFrom{};
  if (c.outage != Outage::kNone) {
    ASSERT_TRUE(WaitWritten(static_cast<int64_t>(kFileSize / 5), 60000));
    outageFrom = std::chrono::steady_clock::now();
    for (auto& m : mirrors_) {
      if (c.outage == Outage::kTrickle) m->SetTrickle(c.trickleBytes, c.tricklePeriodMs);
      else m->SetOutage(c.outage);
    }
  }
  ASSERT_EQ(WaitEnd(90000), 4);
  if (c.backup) {
    ASSERT_EQ(downloader_->GetUsedUrls().size(), 3u);
    EXPECT_EQ(downloader_->GetUsedUrls()[2].url, mirrors_[2]->Url());
  }
  EXPECT_EQ(downloader_->GetErrorCode(), 16);
  EXPECT_EQ(downloader_->GetState(), 4);
  EXPECT_FALSE(downloader_->IsRunning());
  // A trickle still writes its bytes, which are no delivery: the outage counts from its start.
  const int64_t silence = c.outage == Outage::kNone ? SilenceBeforeTheEnd() : SinceTheEnd(outageFrom);
  EXPECT_GE(silence, tuning.outageLimitMs - 100);
  // The last tries (up to one low-speed time for work to come free for each mirror, and one to
  // judge each try), a pass at each step, and room for a loaded machine.
  EXPECT_LE(silence, tuning.outageLimitMs + 2 * tuning.lowSpeedTimeS * 1000 + 3 * tuning.dispatchPeriodMs + 1500);
  DownloadStatus ended;
  downloader_->GetStatus(&ended);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  DownloadStatus later;
  downloader_->GetStatus(&later);
  EXPECT_EQ(later.items.size(), ended.items.size());  // nothing bounces on after the end
  EXPECT_EQ(events_.Count(4), 1);
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}

TEST_F(RangeDownloadTest, AnOutageEndsTheDownloadAtTheLimitWhateverItsShape) {
  const OutageShape cases[] = {
      {"503", false, 503, -1, Outage::kNone, false},
      {"dropped connections", false, 0, 0, Outage::kNone, false},
      {"503, the backup down too", false, 503, -1, Outage::kNone, true},
      {"dropped connections, the backup down too", false, 0, 0, Outage::kNone, true},
      {"connections held", false, 0, -1, Outage::kHold, false},
      {"connections refused", false, 0, -1, Outage::kRefuse, false},
      {"connections held, the backup's too", false, 0, -1, Outage::kHold, true},
      {"connections refused, the backup's too", false, 0, -1, Outage::kRefuse, true},
      // One byte on each connection, old or new, then silence: below the low-speed rule's bytes.
      {"one byte per try", false, 0, -1, Outage::kTrickle, true, 1, 0},
      // A 200 to a range says nothing of the mirror's file: a captive portal that stays, or a
      // proxy that drops Range for good, is an outage like any other, not a refusal.
      {"200 with a login page", false, 0, -1, Outage::kPortal, true},
      {"200 with the whole file", false, 0, -1, Outage::kNone, true, 0, 0, true},
  };
  for (const OutageShape& c : cases) EndsAtTheLimit(c);
}

TEST_F(RangeDownloadTest, AnOutageEndsTheDownloadAtTheLimitAtTheRealTiming) {
  const OutageShape cases[] = {
      {"503", true, 503, -1, Outage::kNone, false},
      {"connections held", true, 0, -1, Outage::kHold, false},
      {"connections refused", true, 0, -1, Outage::kRefuse, false},
      // 4 bytes every 10 s on every connection, old or new, the backup's too: slower than the
      // low-speed rule (5 bytes in 5 s).
      {"a trickle", true, 0, -1, Outage::kTrickle, true, 4, 10000},
  };
  for (const OutageShape& c : cases) EndsAtTheLimit(c);
}

namespace {

// An outage every mirror (or some) rides out.
struct PassingOutage {
  const char* name;
  Outage outage;
  int status = 0;            // Outage::kStatus: the answer to every file request
  int outageMs = 3500;       // long enough for every range to stall, fail and be tried again
  bool oneBackEarly = false; // the first mirror comes back during the outage; the others stay out
  bool spareBackup = false;  // three mirrors and a backup that serves throughout, else two and
                             // the backup in the plan, which goes through the outage with them
  uint32_t retryPauseMs = 0; // else FastTuning's: the pause after a try, without growth
  bool realTiming = false;   // the product's own timing, outage limit included
  int64_t minSplitBytes = 0; // else the product's: a range with fewer bytes left is not split
};

}  // namespace

void RangeDownloadTest::RidesOut(const PassingOutage& c) {
  SCOPED_TRACE(c.name);
  StartRowOver(false);
  AddMirrors(c.spareBackup ? 4 : 3);
  const size_t backup = mirrors_.size() - 1;
  SetBackupMarkers({mirrors_[backup]->Domain()}, mirrors_[backup]->Domain());
  MirrorFaults slow;  // the outage begins mid-transfer
  slow.throttleBytesPerSec = 300000;
  for (auto& m : mirrors_) m->SetFaults(slow);
  DownloadTuning tuning = c.realTiming ? DownloadTuning() : FastTuning();
  if (!c.realTiming) tuning.outageLimitMs = 8000;
  if (c.retryPauseMs != 0) tuning.retryPauseMs = tuning.retryPauseMaxMs = c.retryPauseMs;
  if (c.minSplitBytes != 0) tuning.minSplitBytes = c.minSplitBytes;
  LogLines log;
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(tuning);
  downloader_->SetCallback(events_.Callback());
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  ASSERT_TRUE(WaitWritten(static_cast<int64_t>(kFileSize / 5), 60000));
  const size_t hit = c.spareBackup ? backup : mirrors_.size();
  for (size_t i = 0; i < hit; ++i) {
    if (c.outage == Outage::kStatus) mirrors_[i]->SetOutageStatus(c.status);
    else mirrors_[i]->SetOutage(c.outage);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(c.outageMs));
  std::vector<size_t> getsBefore;
  for (size_t i = 0; i < hit; ++i) {
    if (!c.oneBackEarly || i == 0) mirrors_[i]->SetOutage(Outage::kNone);
    getsBefore.push_back(mirrors_[i]->CountFileGets());
  }
  ASSERT_EQ(WaitEnd(120000), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  // The log tells when the clock started and when a mirror came back.
  const auto lines = log.Lines();
  const auto has = [&lines](const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  // No answer of a passing outage takes a mirror out.
  EXPECT_FALSE(has("it takes no more work")) << testing::PrintToString(lines);
  // (With a backup that takes over at once, the clock may never start.)
  if (!c.spareBackup) {
    EXPECT_TRUE(has("Download_Outage : the clock started")) << testing::PrintToString(lines);
  }
  // The first to deliver after the clock started (or after it failed) says so; the one back
  // early is the first.
  EXPECT_TRUE(has(c.oneBackEarly ? "Download_Outage : " + mirrors_[0]->Domain() + " delivers again"
                                 : " delivers again, ID("));
  if (c.spareBackup) {
    // While the backup delivers, each mirror that came back is asked again, not left idle.
    for (size_t i = 0; i < hit; ++i) EXPECT_GT(mirrors_[i]->CountFileGets(), getsBefore[i]) << i;
  }
}

TEST_F(RangeDownloadTest, AnOutageShorterThanTheLimitIsRiddenOut) {
  const PassingOutage cases[] = {
      {"every mirror holds its connections, then serves again", Outage::kHold},
      {"every mirror refuses connections, then serves again", Outage::kRefuse},
      {"one mirror comes back during a held outage", Outage::kHold, 0, 2500, true},
      // Busy or overloaded: a passing answer, never one that takes a mirror out.
      {"every mirror answers 408, then serves again", Outage::kStatus, 408},
      {"every mirror answers 429, then serves again", Outage::kStatus, 429},
      // A captive portal (hotel Wi-Fi whose session ran out) answers every range with 200 and
      // its login page until the user signs in again.
      {"every mirror answers 200 with a login page, then serves again", Outage::kPortal},
  };
  for (const PassingOutage& c : cases) RidesOut(c);
}

TEST_F(RangeDownloadTest, AMirrorBackBeforeTheEndGetsWorkAgain) {
  const PassingOutage cases[] = {
      // Back before the limit, but after the last try that the pauses allow: the clock gives
      // each one more try before it ends the download.
      {"every mirror refuses, back after its last try", Outage::kRefuse, 0, 4000, false, false, 20000},
      {"every mirror answers 503, back after its last try", Outage::kStatus, 503, 4000, false, false, 20000},
      // The backup takes the failed ranges; the mirrors back half a second later get work again,
      // from the failed ranges or from the halves of splits (small ones, in so small a file).
      {"every connection cut once, the backup serving", Outage::kRefuse, 0, 500, false, true, 0, false, 65536},
  };
  for (const PassingOutage& c : cases) RidesOut(c);
}

TEST_F(RangeDownloadTest, AnOutageOfFiftyEightSecondsIsRiddenOutAtTheProductsTiming) {
  RidesOut({"every mirror refuses connections for 58 s", Outage::kRefuse, 0, 58000, false, false, 0, true});
}

TEST_F(RangeDownloadTest, TwoHungMirrorsNeverHoldAFailedRangeWhileOthersDeliver) {
  // m1 and m2 fall silent after 300 KB between their two ranges and hold every connection; m3 to
  // m5 and the backup serve. A hung range fails by the low-speed rule (it is never moved for its
  // silence here), and so does every try on m1 or m2.
  AddMirrors(6);
  SetBackupMarkers({mirrors_[5]->Domain()}, mirrors_[5]->Domain());
  MirrorFaults serve;
  serve.throttleBytesPerSec = 300000;
  MirrorFaults hang = serve;
  hang.downAfterBytes = 300000;
  hang.downSilent = true;
  for (size_t i = 0; i < mirrors_.size(); ++i) mirrors_[i]->SetFaults(i < 2 ? hang : serve);
  DownloadTuning tuning = FastTuning();
  tuning.stallMs = 600000;
  LogLines log;
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  // Every failed range went to a mirror that delivers, none as a try: while others deliver, a
  // try is only ever the half of a split. m1 or m2 may take a failed range only before a range of
  // its own has failed (on a loaded machine one hung mirror's silence may be noticed a moment
  // before the other's); once it has, it takes none.
  const auto lines = log.Lines();
  size_t failedRanges = 0;
  std::set<std::string> failedHosts;
  const std::string failed = "Download_Dispatch : failed range ";
  for (const std::string& line : lines) {
    if (line.find(failed) == std::string::npos) continue;
    ++failedRanges;
    EXPECT_EQ(line.find(" as a try"), std::string::npos) << line;
    const size_t of = line.find(" of ");
    const size_t from = line.find(" from ", of);
    const size_t to = line.find(" goes to ", from);
    ASSERT_TRUE(of != std::string::npos && from != std::string::npos && to != std::string::npos) << line;
    failedHosts.insert(line.substr(of + 4, from - of - 4));
    const std::string host = line.substr(to + 9, line.find_first_of(" ,", to + 9) - to - 9);
    for (size_t i = 0; i < 2; ++i) {
      if (host != mirrors_[i]->Domain()) continue;
      EXPECT_EQ(failedHosts.count(host), 0u) << "a failed range went to " << host << " after its own failed: " << line;
    }
  }
  EXPECT_GE(failedRanges, 4u) << testing::PrintToString(lines);  // the hung mirrors' own ranges
}

TEST_F(RangeDownloadTest, AWholeFileRangeTakesA200OnlyWithTheFilesLength) {
  // Five bytes from three mirrors: the only range that is not empty is the whole file. A server
  // without ranges answers it with 200 and the file, which is the file; a login page is not.
  struct Case {
    const char* name;
    bool ignoreRange;
    bool loginPage;
  };
  const Case cases[] = {
      {"200 with the whole file", true, false},
      {"200 with a login page from each mirror once, then the file", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRowOver(false);
    content_ = "12345";
    AddMirrors(3);
    MirrorFaults faults;
    faults.faultsFrom = 0;  // the ranges only: the size request is answered
    faults.ignoreRange = c.ignoreRange;
    faults.loginPage = c.loginPage;
    faults.faultyGets = 1;
    for (auto& m : mirrors_) m->SetFaults(faults);
    LogLines log;
    ASSERT_EQ(Run(FastTuning()), 5);
    EXPECT_EQ(TargetMd5(), ContentMd5());
    EXPECT_EQ(downloader_->GetErrorCode(), 0);
    // The page never landed in the file: no block had to be repaired.
    EXPECT_EQ(downloader_->GetRepairLink(), "");
    const auto lines = log.Lines();
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("Download_RepairData") != std::string::npos || line.find("takes no more work") != std::string::npos;
    })) << testing::PrintToString(lines);
  }
}

TEST_F(RangeDownloadTest, TwoRangesCutInTheSameInstantOnTheOnlyLiveMirrorAreBothRetried) {
  AddMirrors(1);
  MirrorFaults cut;  // its two first replies, started together, are both cut after 64 KiB
  cut.faultyGets = 2;
  cut.resetAfter = 65536;
  mirrors_[0]->SetFaults(cut);
  DownloadTuning tuning = SingleMirrorTuning();
  tuning.minSplitBytes = static_cast<int64_t>(kFileSize);  // no split adds GETs
  tuning.stallMs = 600000;
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  EXPECT_EQ(mirrors_[0]->CountFileGets(), 4u);
}

TEST_F(RangeDownloadTest, AMirrorThatRefusesTheFileIsOutAndAllOutEndsAtOnce) {
  struct Case {
    const char* name;
    int status;
    int64_t rangeOffBy;
    bool ignoreRange;
    bool allMirrors;  // else only the first refuses, and the others serve the file
    int curlError;    // what the end reports: the refusal as libcurl names it
    bool afterACut = false;  // each mirror serves 64 KiB, cuts that reply and refuses from then on
  };
  const Case cases[] = {
      {"404", 404, 0, false, true, CURLE_HTTP_RETURNED_ERROR},
      {"410", 410, 0, false, true, CURLE_HTTP_RETURNED_ERROR},
      {"416", 416, 0, false, true, CURLE_HTTP_RETURNED_ERROR},
      {"206 with a wrong Content-Range", 0, 1000, false, true, CURLE_RANGE_ERROR},
      {"404 after a cut", 404, 0, false, true, CURLE_HTTP_RETURNED_ERROR, true},
      {"404 from one mirror", 404, 0, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRowOver(false);
    AddMirrors(3);  // two mirrors and the backup
    SetBackupMarkers({mirrors_[2]->Domain()}, mirrors_[2]->Domain());
    MirrorFaults refuse;
    if (c.afterACut) {
      refuse.downAfterBytes = 65536;
      refuse.downStatus = c.status;
    } else {
      refuse.faultsFrom = 0;  // the ranges only: the size request is answered
      refuse.status = c.status;
    }
    refuse.rangeOffBy = c.rangeOffBy;
    refuse.ignoreRange = c.ignoreRange;
    for (size_t i = 0; i < (c.allMirrors ? mirrors_.size() : 1); ++i) mirrors_[i]->SetFaults(refuse);
    DownloadTuning tuning = FastTuning();
    tuning.outageLimitMs = 600000;  // an end within the wait is not the clock's
    LogLines log;
    ASSERT_EQ(Run(tuning), c.allMirrors ? 4 : 5);
    if (!c.allMirrors) {
      EXPECT_EQ(TargetMd5(), ContentMd5());
      EXPECT_EQ(mirrors_[0]->CountFileGets(), 2u);  // its own two ranges: no work after its refusal
      continue;
    }
    EXPECT_EQ(downloader_->GetErrorCode(), 16);
    EXPECT_EQ(downloader_->GetState(), 4);
    // The end reports a refusal, with its mirror, not a range cut at that moment.
    EXPECT_EQ(downloader_->GetCurlError(), c.curlError);
    const std::string link = downloader_->GetLastFailLink();
    EXPECT_TRUE(std::any_of(mirrors_.begin(), mirrors_.end(), [&link](const auto& m) { return m->Url() == link; }))
        << link;
    const std::string said = "every mirror refused the file, the latest with HTTP " +
                             std::to_string(c.status != 0 ? c.status : c.ignoreRange ? 200 : 206);
    const auto lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&said](const std::string& line) {
      return line.find(said) != std::string::npos;
    })) << testing::PrintToString(lines);
    EXPECT_FALSE(platform::PathExists(target_));
  }
}

TEST_F(RangeDownloadTest, ASlowSteadyMirrorIsNeverEndedByTheClock) {
  // 2 KiB/s on each of its two ranges, alone. Each range lasts twice the outage limit and the
  // last round after it: a mirror whose bytes were never taken for a delivery would have the
  // download ended by the clock long before its end.
  DownloadTuning tuning = ShortClock(FastTuning());
  tuning.lowSpeedTimeS = 5;  // the product's rule: 5 bytes within 5 s deliver
  const int64_t rate = 2048;
  const int64_t rangeMs = 2 * (tuning.outageLimitMs + tuning.lowSpeedTimeS * 1000 + 2 * tuning.dispatchPeriodMs);
  content_ = testsupport::SeededContent(static_cast<size_t>(2 * rate * rangeMs / 1000), 13);
  AddMirrors(1);
  MirrorFaults slow;
  slow.throttleBytesPerSec = rate;
  mirrors_[0]->SetFaults(slow);
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
}

TEST_F(RangeDownloadTest, OneFailedReplyOnTheOnlyLiveMirrorIsRetriedThere) {
  const int64_t kCutLate = 3 * 1048576 - 131072;  // short of every range a may get
  struct Case {
    const char* name;
    int cleanOnA;            // a's GETs before the one it cuts
    int64_t throttleA;       // 0: none
    int64_t cutAfter;        // bytes of the cut reply
    bool cutWhenAlone;       // the cut waits until a's other replies are over
    int backupDown;          // 0: b dies as below; else four mirrors answer 404 and the backup
                             // goes down after 64 KiB, answering this status from then on
    size_t getsOnA;          // 0: not counted
  };
  const Case cases[] = {
      // Well after b is down, while a's other ranges still deliver.
      {"a cuts one of its own ranges while the others run on", 1, 2000000, 2000000, false, 0, 0},
      // Its two ranges are over: only the cut range's own failure marks a.
      {"a cuts b's range moved to it, with nothing else running there", 2, 0, 100000, false, 0, 4},
      // The backup's ranges moved to a; a's last range is cut with nothing else running there.
      {"backup down with 503, a's last range cut once", 3, 0, kCutLate, true, 503, 5},
      {"backup down with 416, a's last range cut once", 3, 0, kCutLate, true, 416, 5},
  };
  content_ = testsupport::SeededContent(12 * 1048576, 55);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRowOver(false);
    if (c.backupDown == 0) {
      AddMirrors(2);
      MirrorFaults dies;  // b serves one range, then refuses everything (late, so its range is over)
      dies.cleanGets = 1;
      dies.status = 503;
      dies.delayMs = 300;
      mirrors_[1]->SetFaults(dies);
    } else {
      AddMirrors(6);
      MirrorFaults notFound;
      notFound.status = 404;
      for (size_t i = 1; i <= 4; ++i) mirrors_[i]->SetFaults(notFound);
      MirrorFaults down;  // answers its probe, sends 64 KiB and is gone
      down.downAfterBytes = 65536;
      down.downStatus = c.backupDown;
      mirrors_[5]->SetFaults(down);
      SetBackupMarkers({mirrors_[5]->Domain()}, mirrors_[5]->Domain());
    }
    MirrorFaults once;
    once.throttleBytesPerSec = c.throttleA;
    once.cleanGets = c.cleanOnA;
    once.faultyGets = 1;
    once.resetAfter = c.cutAfter;
    once.resetWhenAlone = c.cutWhenAlone;
    mirrors_[0]->SetFaults(once);
    DownloadTuning tuning = FastTuning();
    tuning.minSplitBytes = static_cast<int64_t>(content_.size());  // no split cuts a reply short or adds GETs
    tuning.stallMs = 600000;  // nor does a range moved for its silence on a loaded machine
    ASSERT_EQ(Run(tuning), 5);
    EXPECT_EQ(TargetMd5(), ContentMd5());
    EXPECT_EQ(downloader_->GetErrorCode(), 0);
    if (c.getsOnA != 0) {
      EXPECT_EQ(mirrors_[0]->CountFileGets(), c.getsOnA);  // the cut one retried there once
    }
    if (c.backupDown != 0) {
      ASSERT_EQ(downloader_->GetUsedUrls().size(), 2u);
      EXPECT_EQ(downloader_->GetUsedUrls()[1].url, mirrors_[5]->Url());
      EXPECT_EQ(mirrors_[5]->CountFileGets(), 2u);  // its own two ranges; nothing after it went down
    }
  }
}

TEST_F(RangeDownloadTest, ARangeCutTwiceOnTheOnlyLiveMirrorThatDeliversBetweenIsRetriedAgain) {
  content_ = testsupport::SeededContent(12 * 1048576, 57);
  const int64_t size = static_cast<int64_t>(content_.size());
  struct Case {
    const char* name;
    bool backup;        // a second mirror, the backup, sends 64 KiB and is gone
    int64_t cutFrom;    // the start of the range a cuts: its last range of the plan
  };
  const Case cases[] = {
      {"a alone", false, size / 2},
      {"the backup down", true, size / 4 * 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRowOver(false);
    AddMirrors(c.backup ? 2 : 1);
    if (c.backup) {
      MirrorFaults down;
      down.downAfterBytes = 65536;
      mirrors_[1]->SetFaults(down);
      SetBackupMarkers({mirrors_[1]->Domain()}, mirrors_[1]->Domain());
    }
    // The same piece of work is cut twice after delivering 1 MiB, then served whole.
    MirrorFaults cut;
    cut.faultsFrom = c.cutFrom;
    cut.faultyGets = 2;
    cut.resetAfter = 1048576;
    cut.throttleBytesPerSec = 8000000;  // the bytes before a cut are read before it lands
    mirrors_[0]->SetFaults(cut);
    DownloadTuning tuning = FastTuning();
    tuning.minSplitBytes = size;  // no split takes part of the work elsewhere
    tuning.stallMs = 600000;      // nor a move for silence on a loaded machine
    ASSERT_EQ(Run(tuning), 5);
    EXPECT_EQ(TargetMd5(), ContentMd5());
    EXPECT_EQ(downloader_->GetErrorCode(), 0);
    // Three requests for the work on a, each from further on: the retry delivered before it was cut.
    std::vector<long long> starts;
    for (const auto& r : mirrors_[0]->Requests()) {
      long long first = -1;
      if (r.method == "GET" && std::sscanf(r.range.c_str(), "bytes=%lld-", &first) == 1 && first >= c.cutFrom) {
        starts.push_back(first);
      }
    }
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_LT(starts[0], starts[1]);
    EXPECT_LT(starts[1], starts[2]);
    if (c.backup) {
      EXPECT_EQ(mirrors_[1]->CountFileGets(), 2u);  // its own two ranges; nothing after it went down
    }
  }
}

TEST_F(RangeDownloadTest, FailedRangesFindTheBackupThatStillDeliversThoughAnotherOfItsRangesFailed) {
  // a cuts every reply at once. The backup cuts its last range at once, and starts every other
  // reply late: a's ranges fail while the backup is marked by another range and still runs one.
  // They wait and are tried in turn (a included) until the backup delivers, then go there.
  AddMirrors(2);
  SetBackupMarkers({mirrors_[1]->Domain()}, mirrors_[1]->Domain());
  MirrorFaults cutAtOnce;
  cutAtOnce.resetAfter = 0;
  mirrors_[0]->SetFaults(cutAtOnce);
  MirrorFaults lastRangeCut;
  lastRangeCut.faultsFrom = static_cast<int64_t>(kFileSize / 4 * 3);
  lastRangeCut.resetAfter = 0;
  lastRangeCut.faultyGets = 1;
  MirrorFaults late;
  late.delayMs = 1500;
  mirrors_[1]->SetFaults(std::vector<MirrorFaults>{lastRangeCut, late});
  DownloadTuning tuning = FastTuning();
  tuning.dispatchPeriodMs = 300;  // the cuts have landed when the first pass looks
  tuning.minSplitBytes = static_cast<int64_t>(kFileSize);
  tuning.stallMs = 600000;
  ASSERT_EQ(Run(tuning), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  EXPECT_TRUE(downloader_->GetLastFailLink().empty());
}

TEST_F(RangeDownloadTest, ASilentOutageMovesNoRangeToAMirrorLeftForSilence) {
  struct Case {
    const char* name;
    bool backup;   // a third mirror, the backup, falls silent with the others
    int maxMoves;  // a's ranges, b's, and a's again once moved to b before b was left
  };
  const Case cases[] = {
      {"two mirrors", false, 2},
      {"two mirrors and the backup", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRowOver();
    AddMirrors(c.backup ? 3 : 2);
    if (c.backup) SetBackupMarkers({mirrors_[2]->Domain()}, mirrors_[2]->Domain());
    MirrorFaults silent;  // 64 KiB, then nothing, on every connection old and new, all held open
    silent.downAfterBytes = 65536;
    silent.downSilent = true;
    silent.throttleBytesPerSec = 1000000;  // the 64 KiB take a few ticks: the mirror measures a speed
    for (auto& m : mirrors_) m->SetFaults(silent);
    ASSERT_EQ(Run(ShortClock(FastTuning())), 4);
    EXPECT_EQ(downloader_->GetErrorCode(), 16);
    EXPECT_EQ(downloader_->GetState(), 4);
    DownloadStatus status;
    downloader_->GetStatus(&status);
    // The moves for silence, in the order they were made: the new range's id.
    std::map<int, std::pair<std::string, std::string>> moves;  // from, to; by the new range's id
    for (const auto& [id, item] : status.items) {
      if (item.status != E_Status_StopByDispatch) continue;
      for (const auto& [newId, added] : status.items) {
        if (newId > id && added.start == item.end && added.url != item.url) {
          moves[newId] = {item.url, added.url};
          break;
        }
      }
    }
    ASSERT_GE(moves.size(), 1u);
    EXPECT_LE(moves.size(), static_cast<size_t>(c.maxMoves));
    std::vector<std::string> left;
    for (const auto& [id, move] : moves) {
      EXPECT_EQ(std::count(left.begin(), left.end(), move.second), 0) << "range " << id << " went back to a mirror left";
      left.push_back(move.first);
    }
    downloader_.reset();
    EXPECT_EQ(events_.Count(4), 1);
    EXPECT_EQ(events_.Count(5), 0);
    EXPECT_FALSE(platform::PathExists(target_));
  }
}

TEST_F(RangeDownloadTest, EndedItemThreadsAreJoinedWhileTheDownloadRuns) {
  AddMirrors(2);
  MirrorFaults slow;  // its ranges keep the download going after the fast mirror's have ended
  slow.throttleBytesPerSec = 200000;
  mirrors_[1]->SetFaults(slow);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(FastTuning());
  downloader_->SetCallback(events_.Callback());
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  bool joined = false;
  for (int i = 0; i < 3000 && !joined && events_.Count(5) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DownloadStatus status;
    downloader_->GetStatus(&status);
    // Every item has had a thread, and the dispatcher one more.
    joined = events_.Count(7) >= 2 && downloader_->HeldThreads() < status.items.size() + 1;
  }
  EXPECT_TRUE(joined);
}

TEST_F(RangeDownloadTest, RepairsOfTheFastestMirrorsBadBlocksComeFromTheOthers) {
  content_ = testsupport::SeededContent(12 * 1048576 + 777, 91);
  AddMirrors(4);
  MirrorFaults corrupting;
  corrupting.corruptReplyAt = 0;  // the first byte of every reply
  mirrors_[0]->SetFaults(corrupting);
  MirrorFaults slower;
  slower.throttleBytesPerSec = 4000000;
  for (size_t i = 1; i < mirrors_.size(); ++i) mirrors_[i]->SetFaults(slower);
  ASSERT_EQ(Run(FastTuning()), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  EXPECT_EQ(downloader_->GetErrorCode(), 0);
  EXPECT_FALSE(downloader_->GetRepairLink().empty());
  EXPECT_NE(downloader_->GetRepairLink(), mirrors_[0]->Url());
  EXPECT_EQ(CountRepairRequests(*mirrors_[0], static_cast<int64_t>(content_.size())), 0u);
}

TEST_F(RangeDownloadTest, BackupAloneTakesFiveRanges) {
  AddMirrors(2);
  MirrorFaults notFound;
  notFound.status = 404;
  mirrors_[0]->SetFaults(notFound);
  SetBackupMarkers({mirrors_[1]->Domain()}, mirrors_[1]->Domain());
  ASSERT_EQ(Run(FastTuning()), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  const auto used = downloader_->GetUsedUrls();
  ASSERT_EQ(used.size(), 1u);
  EXPECT_EQ(used[0].url, mirrors_[1]->Url());
  DownloadStatus status;
  downloader_->GetStatus(&status);
  EXPECT_EQ(status.plannedItems, 5);
  EXPECT_GT(downloader_->GetBackupKiB(), kFileSize / 1024.0 - 3);
}

TEST_F(RangeDownloadTest, FileSmallerThanTheRangeCountSkipsEmptyRanges) {
  content_ = "12345";
  AddMirrors(4);
  ASSERT_EQ(Run(FastTuning()), 5);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  DownloadStatus status;
  downloader_->GetStatus(&status);
  ASSERT_EQ(status.items.size(), 1u);
  EXPECT_EQ(status.items.begin()->second.start, 0);
  EXPECT_EQ(status.items.begin()->second.end, 4);
}

TEST_F(RangeDownloadTest, TargetThatCannotBeOpenedFailsTheDownload) {
  AddMirrors(1);
  target_ = folder_ + "/missing-folder/package.exe";
  ASSERT_EQ(Run(FastTuning()), 4);
  EXPECT_EQ(downloader_->GetState(), 4);
  EXPECT_EQ(downloader_->GetErrorCode(), 14);
  EXPECT_EQ(mirrors_[0]->CountFileGets(), 0u);
}

TEST_F(RangeDownloadTest, LinkPlantedAtTheTargetNameIsReplacedNotWrittenThrough) {
  AddMirrors(1);
  const std::string victim = folder_ + "/victim";
  ASSERT_TRUE(platform::ReplaceFileContents(victim, "precious", 0600, false));
  ASSERT_TRUE(platform::CreateSymbolicLink(victim, target_));
  ASSERT_EQ(Run(SingleMirrorTuning()), 5);
  EXPECT_FALSE(platform::GetPathInfo(target_).isLink);
  EXPECT_EQ(TargetMd5(), ContentMd5());
  std::ifstream in(victim, std::ios::binary);
  std::stringstream data;
  data << in.rdbuf();
  EXPECT_TRUE(data.str() == "precious");  // not printed: it would be the package
}

TEST_F(RangeDownloadTest, StopMidTransferSignalsAndEndsWithoutEvents) {
  AddMirrors(2);
  MirrorFaults slow;
  slow.throttleBytesPerSec = 400000;
  for (auto& m : mirrors_) m->SetFaults(slow);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(FastTuning());
  downloader_->SetCallback(events_.Callback());
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 1000 && events_.Count(3) < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(events_.Count(3), 5);
  EXPECT_EQ(downloader_->Stop(), 0);
  EXPECT_FALSE(downloader_->IsRunning());
  DownloadStatus status;
  downloader_->GetStatus(&status);
  EXPECT_EQ(status.written, 0);
  EXPECT_EQ(status.total, 0);
  for (const auto& [id, item] : status.items) EXPECT_EQ(item.status, E_Status_StopByDispatch) << id;
  EXPECT_FALSE(platform::PathExists(target_));  // a cancelled download leaves no file
  downloader_.reset();  // joins every thread
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}

TEST_F(RangeDownloadTest, StopFromInsideTheProgressCallbackIsSafe) {
  AddMirrors(2);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(FastTuning());
  std::atomic<int> seen{0};
  std::atomic<bool> stopped{false};
  TestableDownloader* raw = downloader_.get();
  ProgressCallback record = events_.Callback();
  downloader_->SetCallback([&seen, &stopped, raw, record](int code, int v1, int v2) {
    record(code, v1, v2);
    if (code == 3 && ++seen == 3) {
      raw->Stop();
      stopped = true;
    }
    return 1;
  });
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 3000 && !stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(stopped.load());
  EXPECT_FALSE(downloader_->IsRunning());
  EXPECT_FALSE(platform::PathExists(target_));  // the incomplete file is gone
  downloader_.reset();  // joins every thread: whatever was still to come has come
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}

TEST_F(RangeDownloadTest, StopRightAfterTheStartIsNotLostByLoading) {
  AddMirrors(2);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  downloader_ = std::make_unique<TestableDownloader>();
  downloader_->SetTuning(FastTuning());
  downloader_->SetCallback(events_.Callback());
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  downloader_->Stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(downloader_->IsRunning());
  downloader_.reset();
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_EQ(events_.Count(5), 0);
}

namespace {

// Holds the first completion check that verified the file until a stop has landed, as a stop
// during the check of a large file would.
class StopDuringCheckDownloader : public TestableDownloader {
 public:
  ~StopDuringCheckDownloader() override { StopAndJoin(); }
  int CheckHash(bool allowRepair, bool* repairing) override {
    const int result = TestableDownloader::CheckHash(allowRepair, repairing);
    if (result == 1 && !held.exchange(true)) {
      for (int i = 0; i < 6000 && !stopRequested_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
  }
  std::atomic<bool> held{false};
};

}  // namespace

TEST_F(RangeDownloadTest, StopDuringTheFinalCheckNeverReportsFinishedWithoutTheFile) {
  AddMirrors(2);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  auto downloader = std::make_unique<StopDuringCheckDownloader>();
  downloader->SetTuning(FastTuning());
  downloader->SetCallback(events_.Callback());
  downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 6000 && !downloader->held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(downloader->held.load());
  EXPECT_EQ(downloader->Stop(), 0);
  downloader->StopAndJoin();  // the check returns and its thread ends
  // The stop came first: it ends the download without a state change or an event.
  EXPECT_EQ(downloader->GetState(), 0);
  EXPECT_FALSE(downloader->IsRunning());
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}

namespace {

// Holds InitDownload, under its lock between its stop check and setting running, until the test
// has begun its Stop. That stop waits for the lock, so it lands once InitDownload has set running
// and started the ranges: the latest a stop can come while the download is being set up.
class PausedInitDownloader : public TestableDownloader {
 public:
  ~PausedInitDownloader() override { StopAndJoin(); }
  void BeforeRunning() override {
    reached = true;
    for (int i = 0; i < 3000 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<bool> reached{false};
  std::atomic<bool> stopping{false};
};

}  // namespace

TEST_F(RangeDownloadTest, StopDuringInitDownloadLeavesItStopped) {
  AddMirrors(2);
  MirrorFaults slow;  // the download cannot end before the stop lands, however loaded the machine
  slow.throttleBytesPerSec = 200000;
  for (auto& m : mirrors_) m->SetFaults(slow);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  auto downloader = std::make_unique<PausedInitDownloader>();
  downloader->SetTuning(FastTuning());
  downloader->SetCallback(events_.Callback());
  downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 3000 && !downloader->reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(downloader->reached.load());
  downloader->stopping = true;
  EXPECT_EQ(downloader->Stop(), 0);
  EXPECT_FALSE(downloader->IsRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few dispatcher periods
  EXPECT_FALSE(downloader->IsRunning());
  downloader.reset();
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}

namespace {

// A proxy on a loopback port that records what each connection asks for and then refuses:
// the request head of an HTTP proxy, or the SOCKS5 credentials and destination.
class RecordingProxy {
 public:
  explicit RecordingProxy(bool socks5) : socks5_(socks5) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RecordingProxy() {
    stopping_ = true;
    thread_.join();
    close(listener_);
  }
  uint16_t Port() const { return port_; }
  std::vector<std::string> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  // Reads exactly n bytes within a second; false on a close or time-out.
  static bool ReadExactly(int fd, std::string* out, size_t n) {
    while (out->size() < n) {
      pollfd pfd{fd, POLLIN, 0};
      if (poll(&pfd, 1, 1000) <= 0) return false;
      char buffer[512];
      const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out->size()), 0);
      if (got <= 0) return false;
      out->append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  void Run() {
    while (!stopping_) {
      pollfd pfd{listener_, POLLIN, 0};
      if (poll(&pfd, 1, 50) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      const std::string record = socks5_ ? Socks5(fd) : HttpHead(fd);
      if (!record.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.push_back(record);
      }
      close(fd);
    }
  }
  static std::string HttpHead(int fd) {
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
      if (!ReadExactly(fd, &head, head.size() + 1)) break;
    }
    const std::string reply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return head;
  }
  // "socks5 user:password@a.b.c.d:port", or what part of it arrived.
  static std::string Socks5(int fd) {
    std::string greeting;
    if (!ReadExactly(fd, &greeting, 2) || greeting[0] != 5 ||
        !ReadExactly(fd, &greeting, 2 + static_cast<unsigned char>(greeting[1]))) {
      return "no greeting";
    }
    if (greeting.find('\x02', 2) == std::string::npos) return "no user/password method";
    send(fd, "\x05\x02", 2, MSG_NOSIGNAL);
    std::string auth;
    if (!ReadExactly(fd, &auth, 2)) return "no credentials";
    const size_t userLength = static_cast<unsigned char>(auth[1]);
    if (!ReadExactly(fd, &auth, 3 + userLength)) return "no credentials";
    const size_t passwordLength = static_cast<unsigned char>(auth[2 + userLength]);
    if (!ReadExactly(fd, &auth, 3 + userLength + passwordLength)) return "no credentials";
    const std::string credentials = auth.substr(2, userLength) + ":" + auth.substr(3 + userLength, passwordLength);
    send(fd, "\x01\x00", 2, MSG_NOSIGNAL);
    std::string request;
    if (!ReadExactly(fd, &request, 10) || request[3] != 1) return "socks5 " + credentials + "@?";
    char address[32];
    std::snprintf(address, sizeof address, "%d.%d.%d.%d:%d", static_cast<unsigned char>(request[4]),
                  static_cast<unsigned char>(request[5]), static_cast<unsigned char>(request[6]),
                  static_cast<unsigned char>(request[7]),
                  static_cast<unsigned char>(request[8]) * 256 + static_cast<unsigned char>(request[9]));
    send(fd, "\x05\x01\x00\x01\x00\x00\x00\x00\x00\x00", 10, MSG_NOSIGNAL);  // general failure
    return "socks5 " + credentials + "@" + address;
  }

  bool socks5_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> records_;
};

}  // namespace

TEST_F(RangeDownloadTest, ProxySettingsReachTheRangeTransfers) {
  for (const bool socks5 : {false, true}) {
    SCOPED_TRACE(socks5 ? "SOCKS5" : "HTTP");
    downloader_.reset();
    events_.Clear();
    mirrors_.clear();
    AddMirrors(1);
    RecordingProxy proxy(socks5);
    ProxyCfg settings;
    settings.enabled = 1;
    settings.type = socks5 ? 1 : 0;
    settings.host = "127.0.0.1";
    settings.port = std::to_string(proxy.Port());
    settings.user = "user";
    settings.password = "secret";
    // The probes answer by themselves: only the range transfers meet the proxy.
    MirrorProbes probes;
    probes.echo = [](const std::string&, uint16_t, uint32_t* ms) {
      *ms = 1;
      return true;
    };
    probes.remoteSize = [](const std::string&) { return static_cast<int64_t>(kFileSize); };
    probes.getText = [](const std::string&) { return std::string("1\n"); };
    const std::string manifest = testsupport::MakeManifest(content_, Urls());
    downloader_ = std::make_unique<TestableDownloader>();
    downloader_->SetTuning(ShortClock(SingleMirrorTuning()));
    downloader_->SetProbes(probes);
    downloader_->SetProxy(settings);
    downloader_->SetCallback(events_.Callback());
    downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
    ASSERT_EQ(WaitEnd(60000), 4);  // the proxy refuses every range
    EXPECT_EQ(mirrors_[0]->CountFileGets(), 0u);
    const auto records = proxy.Records();
    ASSERT_GE(records.size(), 1u);
    for (const std::string& record : records) {
      if (socks5) {
        EXPECT_EQ(record, "socks5 user:secret@" + mirrors_[0]->Domain());
      } else {
        EXPECT_EQ(record.rfind("GET " + mirrors_[0]->Url() + " HTTP/1.1\r\n", 0), 0u) << record;
        EXPECT_NE(record.find("\r\nProxy-Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"), std::string::npos) << record;
        EXPECT_NE(record.find("\r\nRange: bytes="), std::string::npos) << record;
      }
    }
    downloader_.reset();
  }
}
