// One dispatcher pass at a time, with an injected clock and a starter that only records.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/log.h"

#include "download/mirror_probe.h"
#include "platform/file.h"
#include "tests/support/manifest_builder.h"
#include "platform/system.h"
#include "tests/download/testable_downloader.h"

namespace {

const std::string kA = "http://a.test/download/p.bin";
const std::string kB = "http://b.test/download/p.bin";
const std::string kBackup = "http://backup.cdn.test/download/p.bin";

class RecordingDownloader : public TestableDownloader {
 public:
  int BeginDownloadItem(DownloadItem* item) override {
    started.push_back(item->id);
    if (failStarts) item->status = E_Status_Fail;
    return 0;
  }
  std::vector<int> started;
  bool failStarts = false;  // every range started fails at once
};

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickCountSource([this] { return now_; });
    SetBackupMarkers({"backup.cdn.test"}, "backup.cdn.test");
    DownloadTuning tuning;  // the real constants
    tuning.restartPauseMs = 0;
    d_.SetTuning(tuning);
    d_.running_ = true;
    d_.total_ = 10000000;
    d_.written_ = 0;
    d_.plannedItems_ = 2;
    d_.clockFrom_ = now_;  // the outage clock starts with the test
  }
  void TearDown() override {
    d_.running_ = false;
    platform::SetTickCountSource(nullptr);
    ResetBackupMarkers();
  }
  DownloadItem& Item(int id, const std::string& url, int32_t status, int64_t current, int64_t end,
                     uint32_t speed = 0, uint32_t lastData = 0) {
    DownloadItem& item = d_.items_[id];
    item.id = id;
    item.url = url;
    item.status = status;
    item.start = 0;
    item.current = current;
    item.end = end;
    item.speed = speed;
    item.lastDataTick = lastData;
    return item;
  }
  void SetBackup() {
    d_.backup_.url = kBackup;
    d_.backup_.valid = true;
  }
  uint32_t now_ = 100000;
  RecordingDownloader d_;
};

}  // namespace

TEST_F(DispatcherTest, StallRuleEdges) {
  struct Case {
    const char* name;
    uint32_t silentMs;
    int64_t written;
    bool onBackup;
    uint32_t otherSpeed;
    bool backup;
    bool moves;
    int switchReason;  // -1: none
    bool complete = false;  // every byte of the range is written; its transfer has not ended
  };
  const Case cases[] = {
      {"all bytes there, the transfer not ended", 60000, 0, false, 100, false, false, -1, true},
      {"5,999 ms silent", 5999, 0, false, 100, false, false, -1},
      {"6,000 ms silent", 6000, 0, false, 100, false, true, -1},
      {"95 % written", 60000, 9500000, false, 100, false, false, -1},
      {"exactly 90 % written", 60000, 9000000, false, 100, false, true, -1},
      {"range on the backup", 60000, 0, true, 100, true, false, -1},
      {"no measured mirror, no backup", 60000, 0, false, 0, false, false, -1},
      {"no measured mirror, backup", 60000, 0, false, 0, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    d_.backup_ = UrlCfg();
    if (c.backup) SetBackup();
    d_.written_ = c.written;
    Item(0, c.onBackup ? kBackup : kA, E_Status_Runing, c.complete ? 5000000 : 1000, 4999999, 0, now_ - c.silentMs);
    Item(1, kB, E_Status_Runing, 5000000, 9999999, c.otherSpeed, now_);
    const size_t switchesBefore = d_.GetBackupSwitches().size();
    EXPECT_TRUE(d_.DispatchPass());
    if (!c.moves) {
      EXPECT_TRUE(d_.started.empty());
      EXPECT_EQ(d_.items_.size(), 2u);
      continue;
    }
    ASSERT_EQ(d_.started, std::vector<int>{2});
    const DownloadItem& moved = d_.items_[2];
    EXPECT_EQ(moved.url, c.backup && c.otherSpeed == 0 ? kBackup : kB);
    EXPECT_EQ(moved.start, 1000);
    EXPECT_EQ(moved.current, 1000);
    EXPECT_EQ(moved.end, 4999999);
    EXPECT_EQ(d_.items_[0].end, 1000);
    EXPECT_EQ(d_.items_[0].status, E_Status_StopByDispatch);
    const auto switches = d_.GetBackupSwitches();
    if (c.switchReason >= 0) {
      ASSERT_EQ(switches.size(), switchesBefore + 1);
      EXPECT_EQ(switches.back().domain, "a.test");
      EXPECT_EQ(switches.back().reason, c.switchReason);
      EXPECT_TRUE(d_.IsUsingBackup());
    }
  }
}

TEST_F(DispatcherTest, FailedRangeRestartsOnTheBestMirrorOrEndsTheLoop) {
  // Restart on the fastest other mirror; ties keep the lower id.
  Item(0, kA, E_Status_Fail, 2000, 4999999);
  Item(1, kB, E_Status_Runing, 5000000, 9999999, 300, now_);
  Item(2, "http://c.test/download/p.bin", E_Status_Succeed, 10, 9, 300);
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{3});
  EXPECT_EQ(d_.items_[3].url, kB);
  EXPECT_EQ(d_.items_[3].current, 2000);
  EXPECT_EQ(d_.items_[0].status, E_Status_Replaced);

  // Nothing left: stopped, not restarted.
  d_.items_.clear();
  d_.started.clear();
  Item(0, kA, E_Status_Fail, 5000000, 4999999);
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_TRUE(d_.started.empty());
  EXPECT_EQ(d_.items_[0].status, E_Status_StopByDispatch);

  // Only the backup is left: reason 2 with the failed mirror's host.
  d_.items_.clear();
  SetBackup();
  Item(0, kA, E_Status_Fail, 2000, 4999999);
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{1});
  EXPECT_EQ(d_.items_[1].url, kBackup);
  ASSERT_EQ(d_.GetBackupSwitches().size(), 1u);
  EXPECT_EQ(d_.GetBackupSwitches()[0].reason, 2);
  EXPECT_EQ(d_.GetBackupSwitches()[0].domain, "a.test");
}

TEST_F(DispatcherTest, TheOutageClockEndsTheDownloadAfterALastTryThatBringsNothing) {
  // a is the only mirror and fails whatever it is given until the clock has run out: its tries
  // fail at once. Its last try then fails at once, hangs, or delivers.
  enum class LastTry { kFails, kHangs, kDelivers };
  struct Case {
    const char* name;
    bool repaired;
    LastTry last;
  };
  const Case cases[] = {
      {"the last try fails at once", false, LastTry::kFails},
      {"the last try fails at once, after a repair", true, LastTry::kFails},
      {"the last try hangs", false, LastTry::kHangs},
      {"the last try delivers", false, LastTry::kDelivers},
  };
  const uint32_t limit = d_.Tuning().outageLimitMs;
  const uint32_t judge = static_cast<uint32_t>(d_.Tuning().lowSpeedTimeS) * 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    d_.running_ = true;
    d_.repaired_ = c.repaired;
    d_.ResetMirrorHealth({kA});
    d_.clockFrom_ = now_;
    d_.HealthOf(kA)->failed = true;
    Item(0, kA, E_Status_Fail, 2000, 4999999).curlResult = 56;
    const uint32_t start = now_;
    // Up to the limit the range is tried again and again, never ended.
    for (now_ = start; now_ < start + limit; now_ += 500) {
      ASSERT_TRUE(d_.DispatchPass()) << now_ - start;
      for (const int id : d_.started) {
        if (d_.items_[id].status == E_Status_Runing) d_.items_[id].status = E_Status_Fail;
        d_.items_[id].curlResult = 7;
      }
    }
    EXPECT_TRUE(d_.IsRunning());
    EXPECT_GE(d_.started.size(), 5u);
    // At the limit a rests (tried at 54 s, its pause 8 s), and gets one last try all the same.
    now_ = start + limit;
    d_.started.clear();
    ASSERT_TRUE(d_.DispatchPass());
    ASSERT_EQ(d_.started.size(), 1u);
    DownloadItem& last = d_.items_[d_.started[0]];
    EXPECT_EQ(last.url, kA);
    EXPECT_EQ(last.current, 2000);
    switch (c.last) {
      case LastTry::kFails:
        last.status = E_Status_Fail;
        last.curlResult = 7;
        now_ += 100;
        break;
      case LastTry::kHangs:
        // Judged over one low-speed time, as a transfer's delivery is.
        now_ += judge - 1;
        EXPECT_TRUE(d_.DispatchPass());
        now_ += 1;
        break;
      case LastTry::kDelivers:
        now_ += 1000;
        d_.NoteDelivery(kA);
        now_ += limit - 1;
        EXPECT_TRUE(d_.DispatchPass());
        EXPECT_TRUE(d_.IsRunning());
        continue;
    }
    // Nothing from it: the end, with the latest failure's code and link.
    d_.started.clear();
    EXPECT_FALSE(d_.DispatchPass());
    EXPECT_TRUE(d_.started.empty());
    EXPECT_FALSE(d_.IsRunning());
    EXPECT_EQ(d_.GetErrorCode(), c.repaired ? 19 : 16);
    EXPECT_EQ(d_.GetCurlError(), 7);
    EXPECT_EQ(d_.GetLastFailLink(), kA);
  }

  // A delivery starts the clock again.
  d_.items_.clear();
  d_.started.clear();
  d_.running_ = true;
  d_.clockFrom_ = now_;
  Item(0, kA, E_Status_Fail, 2000, 4999999);
  Item(1, kB, E_Status_Runing, 5000000, 9999999, 0, now_);
  now_ += limit - 1;
  d_.NoteDelivery(kB);
  now_ += limit - 1;
  EXPECT_TRUE(d_.DispatchPass());
  // Nothing waits for a mirror (the check before the repairs): no outage, however long.
  d_.items_.clear();
  Item(0, kA, E_Status_Succeed, 10, 9, 0);
  now_ += 10 * limit;
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_TRUE(d_.IsRunning());
}

TEST_F(DispatcherTest, EveryMirrorOutEndsTheDownloadAtOnce) {
  // A mirror that refused the file is out; a range ends the download once all are, the backup too.
  SetBackup();
  d_.urls_.resize(2);
  d_.urls_[0].url = kA;
  d_.urls_[1].url = kB;
  d_.ResetMirrorHealth({kA, kB, kBackup});
  d_.HealthOf(kA)->out = true;
  d_.HealthOf(kA)->failed = true;
  d_.HealthOf(kBackup)->out = true;
  d_.HealthOf(kBackup)->failed = true;
  d_.HealthOf(kB)->failed = true;
  Item(0, kA, E_Status_Fail, 2000, 4999999).curlResult = 23;
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{1});
  EXPECT_EQ(d_.items_[1].url, kB);  // the one left, as a try
  d_.HealthOf(kB)->out = true;
  d_.items_[1].status = E_Status_Fail;
  d_.started.clear();
  EXPECT_FALSE(d_.DispatchPass());
  EXPECT_TRUE(d_.started.empty());
  EXPECT_EQ(d_.GetErrorCode(), 16);
  EXPECT_EQ(d_.GetLastFailLink(), kB);
}

TEST_F(DispatcherTest, MirrorWhoseLatestRangeFailedTakesWorkOnlyAsATryUntilItDeliversAgain) {
  // A succeeded range once measured a on top; a's latest range failed since. Two of c's ranges
  // failed, at a try on c.
  const std::string kC = "http://c.test/download/p.bin";
  d_.ResetMirrorHealth({kA, kB, kC});
  d_.StartRest(kC, now_);
  Item(0, kA, E_Status_Succeed, 10, 9, 900);
  Item(1, kB, E_Status_Succeed, 10, 9, 100);
  Item(2, kC, E_Status_Fail, 2000, 4999999);
  Item(3, kC, E_Status_Fail, 6000000, 9999999);
  d_.HealthOf(kA)->failed = true;
  d_.HealthOf(kC)->failed = true;
  d_.plannedItems_ = 1;  // no splits for finished ranges
  EXPECT_TRUE(d_.DispatchPass());
  // a's old speed counts for nothing: both go to b, which delivers, none to a as a try; a takes
  // the upper half of the larger as its try, and rests.
  ASSERT_EQ(d_.started, (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(d_.items_[4].url, kB);
  EXPECT_EQ(d_.items_[5].url, kB);
  EXPECT_EQ(d_.items_[6].url, kA);
  EXPECT_EQ(d_.items_[6].start, 2000 + (4999999 - 2000) / 2);
  EXPECT_EQ(d_.items_[6].end, 4999999);
  EXPECT_NE(d_.HealthOf(kA)->nextPauseMs, 0u);
  d_.items_[4].status = E_Status_StopByDispatch;
  d_.items_[6].status = E_Status_StopByDispatch;

  // Every mirror failed and no backup: the range is tried again, first where data came last
  // among those that do not rest.
  now_ -= 3000;
  d_.NoteDelivery(kC);
  now_ += 3000;
  d_.HealthOf(kB)->failed = true;
  d_.HealthOf(kC)->failed = true;
  d_.items_[5].status = E_Status_Fail;
  d_.started.clear();
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{7});
  EXPECT_EQ(d_.items_[7].url, kC);

  // a delivers data again: it is offered as the fastest again, at once (b was tried just now too).
  d_.items_[7].status = E_Status_Fail;
  d_.started.clear();
  d_.StartRest(kB, now_);
  d_.NoteDelivery(kA);
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{8});
  EXPECT_EQ(d_.items_[8].url, kA);
}

TEST_F(DispatcherTest, TheLastRangeNeverGoesToAMarkedMirrorAsATryWhileAnotherDelivers) {
  // a and c hang: both marked, their pauses over; b delivers. The last range fails on c.
  const std::string kC = "http://c.test/download/p.bin";
  d_.urls_.resize(3);
  d_.urls_[0].url = kA;
  d_.urls_[1].url = kB;
  d_.urls_[2].url = kC;
  d_.ResetMirrorHealth({kA, kB, kC});
  d_.HealthOf(kA)->failed = true;
  d_.HealthOf(kC)->failed = true;
  d_.plannedItems_ = 1;  // no splits for finished ranges
  Item(0, kB, E_Status_Succeed, 10, 9, 500);
  Item(1, kC, E_Status_Fail, 3000000, 9999999);
  d_.NoteDelivery(kB);
  ASSERT_TRUE(d_.DispatchPass());
  // It goes to b, and a takes no half of it as a try: the download's end waits on it.
  ASSERT_EQ(d_.started, std::vector<int>{2});
  EXPECT_EQ(d_.items_[2].url, kB);
  EXPECT_EQ(d_.HealthOf(kA)->nextPauseMs, 0u);
  // Nor later, while b delivers and it is the only range.
  for (int i = 0; i < 20; ++i) {
    now_ += 1000;
    d_.NoteDelivery(kB);
    d_.started.clear();
    ASSERT_TRUE(d_.DispatchPass());
    EXPECT_TRUE(d_.started.empty()) << i;
  }
  // Once another range runs, a and c each get the upper half of the largest as a try.
  Item(3, kB, E_Status_Runing, 100, 2000000, 500, now_);
  d_.started.clear();
  ASSERT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, (std::vector<int>{4, 5}));
  EXPECT_EQ(d_.items_[4].url, kA);
  EXPECT_EQ(d_.items_[4].end, 9999999);
  EXPECT_EQ(d_.items_[5].url, kC);
  EXPECT_NE(d_.HealthOf(kA)->nextPauseMs, 0u);
  EXPECT_NE(d_.HealthOf(kC)->nextPauseMs, 0u);
}

TEST_F(DispatcherTest, AMarkedMirrorGetsOnePieceAsATryEachTimeItsPauseIsOver) {
  // b delivers; a's ranges failed, and so do its tries; the backup failed too. A failed range
  // comes every half second: each goes to b, which delivers; a gets the upper half of b's large
  // range as a try whenever its pause is over.
  SetBackup();
  d_.urls_.resize(2);
  d_.urls_[0].url = kA;
  d_.urls_[1].url = kB;
  d_.ResetMirrorHealth({kA, kB, kBackup});
  d_.HealthOf(kA)->failed = true;
  d_.HealthOf(kBackup)->failed = true;
  d_.plannedItems_ = 1;  // no splits for finished ranges
  Item(0, kB, E_Status_Runing, 100, 99999999, 500, now_);
  const uint32_t start = now_;
  std::vector<uint32_t> tries;
  bool othersDeliver = true;
  auto pass = [&] {
    const int failed = static_cast<int>(d_.items_.size());
    Item(failed, kB, E_Status_Fail, 1000, 2000);
    d_.started.clear();
    ASSERT_TRUE(d_.DispatchPass());
    if (othersDeliver) {
      ASSERT_FALSE(d_.started.empty());
    }
    for (const int id : d_.started) {
      DownloadItem& placed = d_.items_[id];
      const bool half = placed.start != 1000;
      if (othersDeliver) {
        // The failed range goes where data comes; a try is only ever a half, never for the backup.
        EXPECT_EQ(placed.url, half ? kA : kB) << id;
      }
      if (placed.url == kA) tries.push_back(now_ - start);
      placed.status = E_Status_StopByDispatch;
    }
  };
  for (; now_ - start <= 64000; now_ += 500) {
    d_.NoteDelivery(kB);
    pass();
  }
  // A dead mirror costs a try ever more seldom: its pause grows past the maximum.
  EXPECT_EQ(tries, (std::vector<uint32_t>{0, 2000, 6000, 14000, 30000, 62000}));

  // b stops delivering, and its ranges fail: in the outage no pause lasts longer than the
  // maximum, so a that comes back is found within seconds (its next try would come at 126 s).
  tries.clear();
  othersDeliver = false;
  d_.HealthOf(kB)->failed = true;
  for (; now_ - start <= 72000; now_ += 500) pass();
  EXPECT_EQ(tries, (std::vector<uint32_t>{70000}));
}

TEST_F(DispatcherTest, FailedRepairRangeTakesTheBackupBeforeAMirrorThatWroteTheBadBlock) {
  const std::string kC = "http://c.test/download/p.bin";
  SetBackup();
  d_.plannedItems_ = 1;  // no splits in this pass
  Item(0, kA, E_Status_Succeed, 10, 9, 900);  // a wrote the bad block, and is the fastest
  Item(1, kC, E_Status_Runing, 100, 5000000, 100, now_);
  ASSERT_EQ(d_.RepairBlock(1048576, 2 * 1048576, {kA}), 0);
  ASSERT_EQ(d_.started, std::vector<int>{2});
  EXPECT_EQ(d_.items_[2].url, kC);
  d_.started.clear();
  d_.items_[2].status = E_Status_Fail;
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{3});
  EXPECT_EQ(d_.items_[3].url, kBackup);
  EXPECT_EQ(d_.items_[3].current, 1048576);
  const auto switches = d_.GetBackupSwitches();
  ASSERT_FALSE(switches.empty());
  EXPECT_EQ(switches.back().reason, 2);
  EXPECT_EQ(switches.back().domain, "c.test");
}

TEST_F(DispatcherTest, WhereNoMirrorDeliversWorkIsTriedWithGrowingPauses) {
  // a is the only mirror left that may deliver (b refused the file). Two of a's ranges were cut
  // in the same instant; every try fails at once, until a delivers again.
  d_.ResetMirrorHealth({kA, kB});
  d_.HealthOf(kB)->out = true;
  d_.HealthOf(kB)->failed = true;
  d_.HealthOf(kA)->failed = true;
  d_.plannedItems_ = 2;  // no splits
  Item(0, kA, E_Status_Fail, 2000, 4999999).curlResult = 56;
  Item(1, kA, E_Status_Fail, 5000000, 9999999).curlResult = 56;
  const uint32_t start = now_;
  d_.clockFrom_ = start;
  std::vector<uint32_t> tries;
  std::vector<int64_t> from;
  for (now_ = start; now_ <= start + 40000; now_ += 100) {
    d_.started.clear();
    ASSERT_TRUE(d_.DispatchPass());
    for (const int id : d_.started) {
      EXPECT_EQ(d_.items_[id].url, kA);
      tries.push_back(now_ - start);
      from.push_back(d_.items_[id].current);
      d_.items_[id].status = E_Status_Fail;
    }
  }
  // One pass's pause, then two, then four at most: a returning mirror is found within seconds.
  EXPECT_EQ(tries, (std::vector<uint32_t>{0, 2000, 6000, 14000, 22000, 30000, 38000}));
  EXPECT_EQ(from[0], 2000);
  EXPECT_EQ(from[1], 5000000);  // the other range in turn, none left behind
  EXPECT_EQ(from[2], 2000);

  // a delivers (a try that got through): both waiting ranges go there at once, mid-pause.
  d_.started.clear();
  now_ += 100;
  d_.NoteDelivery(kA);
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started.size(), 2u);
  for (const int id : d_.started) EXPECT_EQ(d_.items_[id].url, kA);
  // Cut again: the pauses start over from the first.
  d_.HealthOf(kA)->failed = true;
  d_.items_[d_.started[0]].status = E_Status_Fail;
  d_.items_[d_.started[1]].status = E_Status_Fail;
  d_.started.clear();
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_EQ(d_.started.size(), 1u);
  d_.started.clear();
  now_ += 2000;
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_EQ(d_.started.size(), 1u);
}

TEST_F(DispatcherTest, CutRangeOfTheOnlyLiveMirrorGoesBackThereWhileTheBackupIsDown) {
  // a is the only live mirror. The backup answered its probe and took ranges 1 and 3, which
  // failed and went to a; then a's last range is cut once at 94 %.
  struct Case {
    const char* name;
    bool backupFailed;  // else it is healthy, never having delivered
    bool repaired;
  };
  const Case cases[] = {
      {"backup failed", true, false},
      {"backup healthy: the range goes there first and fails at once", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    d_.running_ = true;
    d_.repaired_ = c.repaired;
    SetBackup();
    d_.ResetMirrorHealth({kA, kBackup});
    d_.NoteDelivery(kA);
    d_.HealthOf(kBackup)->failed = c.backupFailed;
    d_.plannedItems_ = 4;
    d_.written_ = 9400000;
    Item(0, kA, E_Status_Succeed, 10, 9, 900);
    Item(1, kBackup, E_Status_Replaced, 65536, 2499999);
    Item(2, kA, E_Status_Succeed, 10, 9, 800);
    Item(3, kBackup, E_Status_Replaced, 7500000, 9999999);
    Item(4, kA, E_Status_Succeed, 10, 9, 700);
    Item(5, kA, E_Status_Fail, 9600000, 9999999).curlResult = 56;  // too little left for a split
    d_.HealthOf(kA)->failed = true;
    const size_t switchesBefore = d_.GetBackupSwitches().size();
    int cut = 5;
    if (!c.backupFailed) {
      EXPECT_TRUE(d_.DispatchPass());
      ASSERT_EQ(d_.started, std::vector<int>{6});
      EXPECT_EQ(d_.items_[6].url, kBackup);
      ASSERT_EQ(d_.GetBackupSwitches().size(), switchesBefore + 1);
      EXPECT_EQ(d_.GetBackupSwitches().back().reason, 2);
      EXPECT_EQ(d_.GetBackupSwitches().back().domain, "a.test");
      d_.items_[6].status = E_Status_Fail;
      d_.HealthOf(kBackup)->failed = true;
      d_.started.clear();
      cut = 6;
    }
    EXPECT_TRUE(d_.DispatchPass());
    ASSERT_EQ(d_.started.size(), 1u);
    const int retry = d_.started[0];
    EXPECT_EQ(d_.items_[retry].url, kA);  // where data came last
    EXPECT_EQ(d_.items_[retry].current, 9600000);
    EXPECT_EQ(d_.items_[retry].end, 9999999);
    EXPECT_EQ(d_.items_[cut].status, E_Status_Replaced);
    EXPECT_EQ(d_.GetBackupSwitches().size(), switchesBefore + (cut == 6 ? 1 : 0));

    // a fails again before it delivered: a rests, and the backup has its try.
    d_.started.clear();
    d_.items_[retry].status = E_Status_Fail;
    EXPECT_TRUE(d_.DispatchPass());
    ASSERT_EQ(d_.started.size(), 1u);
    EXPECT_EQ(d_.items_[d_.started[0]].url, kBackup);
    // Nothing is written until the clock runs out. Then each mirror has one last try, a first
    // (it delivered last); when those bring nothing, the end, with the latest failed range's link.
    d_.items_[d_.started[0]].status = E_Status_Fail;
    d_.started.clear();
    now_ = d_.clockFrom_ + d_.Tuning().outageLimitMs;
    std::vector<std::string> lastTries;
    for (int pass = 0; pass < 5 && d_.DispatchPass(); ++pass) {
      for (const int id : d_.started) {
        lastTries.push_back(d_.items_[id].url);
        d_.items_[id].status = E_Status_Fail;
      }
      d_.started.clear();
      now_ += 100;
    }
    EXPECT_EQ(lastTries, (std::vector<std::string>{kA, kBackup}));
    EXPECT_FALSE(d_.IsRunning());
    EXPECT_EQ(d_.GetErrorCode(), c.repaired ? 19 : 16);
    EXPECT_EQ(d_.GetLastFailLink(), kBackup);
    now_ = 100000;
  }
}

TEST_F(DispatcherTest, AMirrorLeftForSilenceTakesWorkOnlyAsATryUntilItDeliversAgain) {
  d_.ResetMirrorHealth({kA, kB});
  Item(0, kA, E_Status_Runing, 1000, 4999999, 500, now_ - 60000);
  Item(1, kB, E_Status_Runing, 5000000, 9999999, 400, now_ - 60000);
  EXPECT_TRUE(d_.DispatchPass());
  // a's silent range goes to b; b's silent range does not go to a, which was left for silence.
  // a takes one piece as a try, the half of the largest range, and rests.
  ASSERT_EQ(d_.started, (std::vector<int>{2, 3}));
  EXPECT_EQ(d_.items_[2].url, kB);
  EXPECT_EQ(d_.items_[2].current, 1000);
  EXPECT_EQ(d_.items_[3].url, kA);
  EXPECT_EQ(d_.items_[1].status, E_Status_Runing);
  EXPECT_TRUE(d_.HealthOf(kA)->failed);
  EXPECT_NE(d_.HealthOf(kA)->nextPauseMs, 0u);
  EXPECT_FALSE(d_.HealthOf(kB)->failed);

  // While it rests, neither a failed range nor the half of a split goes there.
  d_.started.clear();
  d_.items_[1].status = E_Status_Fail;
  d_.items_[3].status = E_Status_StopByDispatch;
  d_.plannedItems_ = 3;
  Item(4, kB, E_Status_Succeed, 10, 9, 400);
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_FALSE(d_.started.empty());
  for (const int id : d_.started) EXPECT_NE(d_.items_[id].url, kA) << id;

  // a delivers again (the last byte of its stopped transfer, say): it takes work again.
  d_.items_.clear();
  d_.started.clear();
  d_.plannedItems_ = 2;
  d_.NoteDelivery(kA);
  Item(0, kA, E_Status_StopByDispatch, 1000, 1000, 500);
  Item(1, kB, E_Status_Runing, 5000000, 9999999, 400, now_ - 60000);
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_FALSE(d_.started.empty());
  EXPECT_EQ(d_.started[0], 2);
  EXPECT_EQ(d_.items_[2].url, kA);
  EXPECT_EQ(d_.items_[2].current, 5000000);
  EXPECT_TRUE(d_.HealthOf(kB)->failed);
}

TEST_F(DispatcherTest, StopDuringTheRestartPauseStartsNothingAndLeavesEveryRangeStopped) {
  // The pause before a restarted or moved range starts lasts until the stop ends it.
  DownloadTuning tuning = d_.Tuning();
  tuning.restartPauseMs = 600000;
  d_.SetTuning(tuning);
  d_.plannedItems_ = 3;  // no splits in this pass
  struct Case {
    const char* name;
    int32_t status;  // of range 0: failed, or running and silent
  };
  const Case cases[] = {{"failed range", E_Status_Fail}, {"stalled range", E_Status_Runing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    d_.running_ = true;
    d_.stopRequested_ = false;
    Item(0, kA, c.status, 2000, 4999999, 0, now_ - 60000);
    Item(1, kB, E_Status_Runing, 5000000, 9999999, 300, now_);
    bool passResult = false;
    std::thread pass([&] { passResult = d_.DispatchPass(); });
    // The new range is in the map before the pause begins.
    bool paused = false;
    for (int i = 0; i < 60000 && !paused; ++i) {
      {
        std::lock_guard<std::recursive_mutex> lock(d_.itemsMutex_);
        paused = d_.items_.size() == 3;
      }
      if (!paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    d_.Stop();
    pass.join();
    ASSERT_TRUE(paused);
    EXPECT_TRUE(passResult);
    EXPECT_TRUE(d_.started.empty());
    for (const auto& [id, item] : d_.items_) EXPECT_EQ(item.status, E_Status_StopByDispatch) << id;
  }
}

TEST_F(DispatcherTest, SplitWithoutAnyOtherMirrorSkipsAMirrorThatFailedSince) {
  d_.ResetMirrorHealth({kA});
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "failed since" : "healthy");
    d_.items_.clear();
    d_.started.clear();
    d_.HealthOf(kA)->failed = failed;
    Item(0, kA, E_Status_Succeed, 5000000, 4999999, 500);
    Item(1, kA, E_Status_Runing, 100, 2000000, 200, now_);
    EXPECT_TRUE(d_.DispatchPass());
    EXPECT_EQ(d_.started.size(), failed ? 0u : 1u);
  }
}

TEST_F(DispatcherTest, DomainSizesCountEachDomainInTruncatedKiB) {
  SetBackup();
  UrlCfg a, b, backup, blank;
  a.domain = "a.test";
  b.domain = "b.test";
  backup.domain = "backup.cdn.test";
  d_.urls_ = {a, blank, b, backup};
  Item(0, kA, E_Status_Succeed, 3071, 9999);        // 2.99 KiB
  Item(1, kB, E_Status_Runing, 1536, 9999);         // with item 2: 3 KiB
  Item(2, kB, E_Status_Replaced, 1536, 9999);
  Item(3, kBackup, E_Status_Succeed, 5000, 9999);   // 4.88 KiB
  const auto sizes = d_.GetDomainSizes();
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0].domain, "a.test");
  EXPECT_EQ(sizes[0].size, 2);
  EXPECT_EQ(sizes[1].domain, "b.test");
  EXPECT_EQ(sizes[1].size, 3);
  EXPECT_EQ(sizes[2].domain, "backup.cdn.test");
  EXPECT_EQ(sizes[2].size, 4);
  EXPECT_DOUBLE_EQ(d_.GetBackupKiB(), 5000 / 1024.0);
}

TEST_F(DispatcherTest, FinishedItemSplitsTheLargestRunningRange) {
  struct Case {
    const char* name;
    int64_t left;
    bool splits;
  };
  const Case cases[] = {{"511,999 left", 511999, false}, {"512,000 left", 512000, true}, {"1,000,000 left", 1000000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    Item(0, kA, E_Status_Succeed, 5000000, 4999999, 500);
    Item(1, kB, E_Status_Runing, 100, 100 + c.left, 200, now_);
    Item(2, kB, E_Status_Runing, 900, 1000, 0, now_);
    d_.plannedItems_ = 3;
    EXPECT_TRUE(d_.DispatchPass());
    if (!c.splits) {
      EXPECT_TRUE(d_.started.empty());
      continue;
    }
    ASSERT_EQ(d_.started, std::vector<int>{3});
    const int64_t half = c.left / 2;
    EXPECT_EQ(d_.items_[3].current, 100 + half);
    EXPECT_EQ(d_.items_[3].end, 100 + c.left);
    EXPECT_EQ(d_.items_[1].end, 100 + c.left - half);
    EXPECT_EQ(d_.items_[3].url, kA);  // the fastest mirror other than the split range's
  }
  // As many running items as planned: no split.
  d_.items_.clear();
  d_.started.clear();
  Item(0, kA, E_Status_Succeed, 5000000, 4999999, 500);
  Item(1, kB, E_Status_Runing, 100, 2000000, 200, now_);
  d_.plannedItems_ = 1;
  EXPECT_TRUE(d_.DispatchPass());
  EXPECT_TRUE(d_.started.empty());
}

TEST_F(DispatcherTest, SplitWithoutMeasuredMirrorUsesBackupWithReasonThree) {
  SetBackup();
  Item(0, kA, E_Status_Succeed, 5000000, 4999999, 0);
  Item(1, kB, E_Status_Runing, 100, 2000000, 0, now_);
  d_.plannedItems_ = 2;
  EXPECT_TRUE(d_.DispatchPass());
  ASSERT_EQ(d_.started, std::vector<int>{2});
  EXPECT_EQ(d_.items_[2].url, kBackup);
  ASSERT_EQ(d_.GetBackupSwitches().size(), 1u);
  EXPECT_EQ(d_.GetBackupSwitches()[0].reason, 3);
  EXPECT_EQ(d_.GetBackupSwitches()[0].domain, "a.test");
}

// ---- the completion check and the repairs it starts ----

namespace {

class HashCheckTest : public DispatcherTest {
 protected:
  void SetUp() override {
    DispatcherTest::SetUp();
    folder_ = platform::CreateUniqueTempFolder("", "lumenix-hash-");
    content_ = testsupport::SeededContent(3 * 1048576 + 1000, 11);
    d_.cfg_.path = folder_ + "/t.bin";
    d_.cfg_.fileSize = static_cast<int>(content_.size());
    d_.cfg_.fileMd5 = testsupport::Md5Hex(content_.data(), content_.size());
    for (size_t at = 0; at < content_.size(); at += 1048576) {
      d_.cfg_.blockMd5s.push_back(testsupport::Md5Hex(content_.data() + at, std::min<size_t>(1048576, content_.size() - at)));
    }
    d_.plannedItems_ = 4;
  }
  void TearDown() override {
    platform::DeleteTree(folder_);
    DispatcherTest::TearDown();
  }
  void WriteTarget(const std::string& data) { std::ofstream(d_.cfg_.path, std::ios::binary) << data; }
  std::string folder_;
  std::string content_;
};

}  // namespace

TEST_F(HashCheckTest, GoodFileVerifiesWithoutRepairs) {
  WriteTarget(content_);
  bool repairing = true;
  EXPECT_EQ(d_.CheckHash(true, &repairing), 1);
  EXPECT_FALSE(repairing);
  EXPECT_TRUE(d_.started.empty());
  // Blocks that all match verify even when the whole-file text differs.
  d_.cfg_.fileMd5 = "00000000000000000000000000000000";
  EXPECT_EQ(d_.CheckHash(true, &repairing), 1);
}

TEST_F(HashCheckTest, BadBlocksGetOneRepairRangeEach) {
  std::string bad = content_;
  bad[1048576 + 5] ^= 1;   // block 1
  bad[bad.size() - 1] ^= 1;  // the last, short block
  WriteTarget(bad);
  Item(0, kB, E_Status_Succeed, 10, 9, 700);
  bool repairing = false;
  EXPECT_EQ(d_.CheckHash(true, &repairing), 0);
  EXPECT_TRUE(repairing);
  ASSERT_EQ(d_.started, (std::vector<int>{1, 2}));
  EXPECT_EQ(d_.items_[1].start, 1048576);
  EXPECT_EQ(d_.items_[1].end, 2 * 1048576);  // inclusive: one byte into the next block
  EXPECT_EQ(d_.items_[2].start, 3 * 1048576);
  EXPECT_EQ(d_.items_[2].end, static_cast<int64_t>(content_.size()) - 1);
  EXPECT_EQ(d_.GetRepairLink(), kB);
  EXPECT_TRUE(d_.repaired_);
}

TEST_F(HashCheckTest, RepairWithoutAnyMirrorStartsNothing) {
  std::string bad = content_;
  bad[10] ^= 1;
  WriteTarget(bad);
  bool repairing = true;
  EXPECT_EQ(d_.CheckHash(true, &repairing), 0);
  EXPECT_FALSE(repairing);
  EXPECT_TRUE(d_.started.empty());
  EXPECT_TRUE(d_.GetRepairLink().empty());
  // With the backup mirror the repair goes there, reason 0.
  SetBackup();
  EXPECT_EQ(d_.CheckHash(true, &repairing), 0);
  EXPECT_TRUE(repairing);
  ASSERT_EQ(d_.GetBackupSwitches().size(), 1u);
  EXPECT_EQ(d_.GetBackupSwitches()[0].reason, 0);
}

TEST_F(HashCheckTest, MissingOrWrongSizedFileIsNotVerified) {
  bool repairing = true;
  EXPECT_EQ(d_.CheckHash(true, &repairing), 0);  // no file
  WriteTarget(content_.substr(0, 1048576));
  EXPECT_EQ(d_.CheckHash(true, &repairing), 0);  // block count differs: no repair
  EXPECT_FALSE(repairing);
  EXPECT_TRUE(d_.started.empty());
}

TEST_F(HashCheckTest, RepairThatEndsBeforeTheCheckReturnsStillRunsTheNextCheck) {
  // The repair's transfer is over before CheckHash looks at what still runs.
  class InstantRepairs : public RecordingDownloader {
   public:
    int BeginDownloadItem(DownloadItem* item) override {
      RecordingDownloader::BeginDownloadItem(item);
      item->current = item->end + 1;
      item->status = E_Status_Succeed;
      return 0;
    }
  } d;
  d.cfg_ = d_.cfg_;
  d.running_ = true;
  d.plannedItems_ = 2;
  std::string bad = content_;
  bad[10] ^= 1;
  WriteTarget(bad);
  DownloadItem& source = d.items_[0];
  source.url = kB;
  source.status = E_Status_Succeed;
  source.current = 10;
  source.end = 9;
  source.speed = 700;
  bool repairing = false;
  EXPECT_EQ(d.CheckHash(true, &repairing), 0);
  EXPECT_EQ(d.started, std::vector<int>{1});
  EXPECT_TRUE(repairing);  // else the download would end failed while the repair verified it
  d.running_ = false;
}

TEST_F(HashCheckTest, TheOutageClockCountsOnlyWhileWorkWaits) {
  // Half the limit passes with work waiting and nothing delivered; then the last range ends, and
  // the completion check takes ten times the limit before it starts a repair. The check is no
  // outage, and the repair's start is no delivery: the clock runs out half a limit later.
  const uint32_t limit = d_.Tuning().outageLimitMs;
  class SlowCheck : public RecordingDownloader {
   public:
    SlowCheck(uint32_t* clock, uint32_t ms) : clock_(clock), ms_(ms) {}
    int CheckHash(bool allowRepair, bool* repairing) override {
      *clock_ += ms_;
      return RecordingDownloader::CheckHash(allowRepair, repairing);
    }
    uint32_t* clock_;
    uint32_t ms_;
  } d(&now_, 10 * limit);
  d.SetTuning(d_.Tuning());
  d.cfg_ = d_.cfg_;
  d.running_ = true;
  d.plannedItems_ = 1;  // no splits
  d.ResetMirrorHealth({kB});
  d.clockFrom_ = now_;
  std::string bad = content_;
  bad[10] ^= 1;
  WriteTarget(bad);
  DownloadItem& last = d.items_[0];
  last.url = kB;
  last.status = E_Status_Runing;
  last.current = 2000000;
  last.end = static_cast<int64_t>(content_.size()) - 1;
  last.speed = 700;
  now_ += limit / 2;
  last.status = E_Status_Succeed;
  last.current = last.end + 1;
  d.CheckFinish(&last);
  ASSERT_EQ(d.started, std::vector<int>{1});  // the repair
  now_ += limit / 2 - 1;
  EXPECT_TRUE(d.DispatchPass());
  EXPECT_FALSE(d.lastRound_);
  now_ += 1;
  EXPECT_TRUE(d.DispatchPass());
  EXPECT_TRUE(d.lastRound_);  // the clock has run out: the last tries
  d.running_ = false;
}

TEST_F(HashCheckTest, RepairAvoidsTheMirrorsThatWroteTheBadBlock) {
  const std::string kC = "http://c.test/download/p.bin";
  std::string bad = content_;
  bad[1048576 + 5] ^= 1;  // block 1, written by a alone
  WriteTarget(bad);
  auto item = [&](int id, const std::string& url, int64_t start, int64_t current, uint32_t speed) {
    DownloadItem& it = Item(id, url, E_Status_Succeed, current, current - 1, speed);
    it.start = start;
  };
  struct Case {
    const char* name;
    bool otherMirror;
    bool backup;
    std::string expected;
  };
  const Case cases[] = {
      {"another mirror", true, true, kC},
      {"only the backup", false, true, kBackup},
      {"nothing else: the fastest as ever", false, false, kA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    d_.items_.clear();
    d_.started.clear();
    d_.backup_ = UrlCfg();
    if (c.backup) SetBackup();
    item(0, kA, 0, 2 * 1048576, 900);  // the fastest wrote blocks 0 and 1
    if (c.otherMirror) item(1, kC, 2 * 1048576, static_cast<int64_t>(content_.size()), 100);
    else Item(1, kA, E_Status_Succeed, 10, 9, 0).start = 2 * 1048576;
    bool repairing = false;
    EXPECT_EQ(d_.CheckHash(true, &repairing), 0);
    ASSERT_EQ(d_.started.size(), 1u);
    const DownloadItem& repair = d_.items_[d_.started[0]];
    EXPECT_EQ(repair.start, 1048576);
    EXPECT_EQ(repair.url, c.expected);
  }
}

namespace {
TestableDownloader* g_stopOnFailure = nullptr;
void StopWhenTheRangeFails(const char* text) {
  if (g_stopOnFailure != nullptr && std::string(text).find("download error fail") != std::string::npos) {
    g_stopOnFailure->Stop();
  }
}
}  // namespace

TEST_F(HashCheckTest, StopDuringTheFailingPassSkipsTheFinalCheck) {
  // The file on disk verifies: a final check would end the download finished.
  WriteTarget(content_);
  DownloadTuning tuning;
  tuning.dispatchPeriodMs = 1;
  d_.SetTuning(tuning);
  EventLog events;
  d_.SetCallback(events.Callback());
  d_.ResetMirrorHealth({kA});
  d_.HealthOf(kA)->failed = true;
  d_.failStarts = true;  // the last try brings nothing
  for (const bool stop : {true, false}) {  // the stop first: an end is once per download
    SCOPED_TRACE(stop ? "stop" : "no stop");
    events.Clear();
    d_.items_.clear();
    d_.running_ = true;
    d_.lastRound_ = false;
    d_.clockFrom_ = now_ - tuning.outageLimitMs;  // the clock has run out
    d_.stopRequested_ = false;
    d_.state_ = 0;
    Item(0, kA, E_Status_Fail, 2000, 4999999);
    g_stopOnFailure = stop ? &d_ : nullptr;
    ILog::GetInstance()->SetCallback(StopWhenTheRangeFails);
    d_.Dispatch();
    ILog::GetInstance()->SetCallback(nullptr);
    g_stopOnFailure = nullptr;
    EXPECT_EQ(d_.GetState(), stop ? 0 : 5);
    EXPECT_EQ(events.Count(5), stop ? 0 : 1);
    EXPECT_EQ(events.Count(4), 0);
  }
}

namespace {

class LayoutDownloader : public RecordingDownloader {
 public:
  ~LayoutDownloader() override { StopAndJoin(); }
};

}  // namespace

TEST(InitDownloadLayout, RangesFollowTheMirrorsAndTheChunk) {
  struct Case {
    const char* name;
    int mirrors;
    int rangesPerMirror;
    int64_t total;
    int64_t chunk;
  };
  const Case cases[] = {
      {"five mirrors, two ranges each", 5, 2, 1416500656, 141650065},
      {"one mirror, two ranges, even total", 1, 2, 1416500656, 708250328},
      {"the backup alone, five ranges", 1, 5, 1416500656, 283300131},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutDownloader d;
    d.cfg_.fileSize = static_cast<int32_t>(c.total);
    d.cfg_.rangesPerMirror = c.rangesPerMirror;
    for (int m = 0; m < c.mirrors; ++m) {
      UrlCfg url;
      url.url = "http://m" + std::to_string(m) + ".test/download/p.bin";
      d.urls_.push_back(url);
    }
    ASSERT_EQ(d.InitDownload(), 0);
    const int n = c.mirrors * c.rangesPerMirror;
    EXPECT_EQ(d.plannedItems_.load(), n);
    std::vector<int> ids(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) ids[static_cast<size_t>(i)] = i;
    EXPECT_EQ(d.started, ids);
    DownloadStatus status;
    d.GetStatus(&status);
    ASSERT_EQ(status.items.size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const DownloadItem& item = status.items[i];
      EXPECT_EQ(item.id, i);
      EXPECT_EQ(item.url, d.urls_[static_cast<size_t>(i % c.mirrors)].url) << i;
      EXPECT_EQ(item.start, i * c.chunk) << i;
      EXPECT_EQ(item.current, i * c.chunk) << i;
      EXPECT_EQ(item.end, i == n - 1 ? c.total - 1 : i * c.chunk + c.chunk - 1) << i;
    }
  }
  // The examples' own numbers.
  LayoutDownloader five;
  five.cfg_.fileSize = 1416500656;
  for (int m = 0; m < 5; ++m) {
    UrlCfg url;
    url.url = "http://m" + std::to_string(m) + ".test/download/p.bin";
    five.urls_.push_back(url);
  }
  ASSERT_EQ(five.InitDownload(), 0);
  DownloadStatus status;
  five.GetStatus(&status);
  EXPECT_EQ(status.items[0].url, status.items[5].url);
  EXPECT_EQ(status.items[9].start, 1274850585);
  EXPECT_EQ(status.items[9].end, 1416500655);
  LayoutDownloader one;
  one.cfg_.fileSize = 1000;
  UrlCfg url;
  url.url = "http://m.test/download/p.bin";
  one.urls_.push_back(url);
  ASSERT_EQ(one.InitDownload(), 0);
  one.GetStatus(&status);
  EXPECT_EQ(status.items[0].end, 499);
  EXPECT_EQ(status.items[1].start, 500);
  EXPECT_EQ(status.items[1].end, 999);
}
