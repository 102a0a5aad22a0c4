// Whole downloads from loopback mirrors: verification, repair, faults, stall, stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "download/mirror_probe.h"
#include "platform/file.h"
#include "tests/download/testable_downloader.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/test_mirror.h"

namespace {

using testsupport::MirrorFaults;
using testsupport::TestMirror;

const size_t kFileSize = 6 * 1048576 + 12345;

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
  static DownloadTuning SingleMirrorTuning() {
    DownloadTuning tuning = FastTuning();
    tuning.lowSpeedTimeS = 60;
    return tuning;
  }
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
  std::vector<Case> cases(4);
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

TEST_F(RangeDownloadTest, FailedRangeWithoutAnyOtherMirrorFailsWithItsCode) {
  AddMirrors(1);
  MirrorFaults reset;
  reset.resetAfter = 50000;
  mirrors_[0]->SetFaults(reset);
  ASSERT_EQ(Run(FastTuning()), 4);
  EXPECT_EQ(downloader_->GetErrorCode(), 16);
  EXPECT_EQ(downloader_->GetErrorName(), "DispatchFailError");
  EXPECT_NE(downloader_->GetCurlError(), 0);
  EXPECT_EQ(downloader_->GetLastFailLink(), mirrors_[0]->Url());
  EXPECT_EQ(downloader_->GetState(), 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(events_.Count(4), 1);
  EXPECT_FALSE(platform::PathExists(target_));  // the incomplete file is gone
}

TEST_F(RangeDownloadTest, MirrorOutageAfterTheFirstRangesEndsTheDownload) {
  struct Case {
    const char* name;
    bool realTiming;
    int status;
    int64_t resetAfter;
  };
  const Case cases[] = {
      {"503", false, 503, -1},
      {"dropped connections", false, 0, 0},
      {"503 at the real timing", true, 503, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    downloader_.reset();
    events_.Clear();
    mirrors_.clear();
    AddMirrors(2);
    MirrorFaults outage;
    outage.cleanGets = 1;  // each mirror serves one whole range, then fails every request
    outage.status = c.status;
    outage.resetAfter = c.resetAfter;
    for (auto& m : mirrors_) m->SetFaults(outage);
    ASSERT_EQ(Run(c.realTiming ? DownloadTuning() : FastTuning(), 60000), 4);
    EXPECT_EQ(downloader_->GetErrorCode(), 16);
    EXPECT_EQ(downloader_->GetState(), 4);
    EXPECT_FALSE(downloader_->IsRunning());
    DownloadStatus status;
    downloader_->GetStatus(&status);
    EXPECT_LE(status.items.size(), 12u);  // a few restarts, not one per pass for ever
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(events_.Count(4), 1);
    EXPECT_EQ(events_.Count(5), 0);
    EXPECT_FALSE(platform::PathExists(target_));
  }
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
  TestableDownloader* raw = downloader_.get();
  downloader_->SetCallback([&seen, raw](int code, int, int) {
    if (code == 3 && ++seen == 3) raw->Stop();
    return 1;
  });
  downloader_->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 1000 && seen < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  downloader_.reset();
  EXPECT_GE(seen.load(), 3);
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

// Holds InitDownload between its stop check and setting running until a stop has been
// asked for, or a second has passed.
class PausedInitDownloader : public TestableDownloader {
 public:
  ~PausedInitDownloader() override { StopAndJoin(); }
  void BeforeRunning() override {
    reached = true;
    for (int i = 0; i < 100 && !stopRequested_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::atomic<bool> reached{false};
};

}  // namespace

TEST_F(RangeDownloadTest, StopDuringInitDownloadLeavesItStopped) {
  AddMirrors(2);
  const std::string manifest = testsupport::MakeManifest(content_, Urls());
  auto downloader = std::make_unique<PausedInitDownloader>();
  downloader->SetTuning(FastTuning());
  downloader->SetCallback(events_.Callback());
  downloader->StartFromBuffer(manifest.c_str(), static_cast<int>(manifest.size()), target_);
  for (int i = 0; i < 3000 && !downloader->reached; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(downloader->reached.load());
  EXPECT_EQ(downloader->Stop(), 0);
  EXPECT_FALSE(downloader->IsRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a few dispatcher periods
  EXPECT_FALSE(downloader->IsRunning());
  downloader.reset();
  EXPECT_EQ(events_.Count(4), 0);
  EXPECT_EQ(events_.Count(5), 0);
  EXPECT_FALSE(platform::PathExists(target_));
}
