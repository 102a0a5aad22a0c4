// Where work goes, decided from the mirrors' states alone: every state of the backup against
// every kind of range and the states of the range's own and another mirror. No state ends a
// download but every mirror's refusal: the engine's clock ends an outage.
#include <gtest/gtest.h>

#include "download/download_types.h"
#include "download/mirror_choice.h"

namespace {

const std::string kA = "http://a.test/download/p.bin";
const std::string kB = "http://b.test/download/p.bin";
const std::string kC = "http://c.test/download/p.bin";
const std::string kBackup = "http://backup.test/download/p.bin";

// Failed: a range of it failed since it last delivered; resting: tried since, its pause not over;
// out: it refused the file.
enum class Backup { kNone, kHealthy, kFailed, kDelivering, kResting, kOut };
enum class Own { kHealthy, kFailed, kResting, kOut };
enum class Other { kAbsent, kFast, kDown, kResting, kOut };
enum class Kind { kFirst, kFailed, kStalled, kSplit, kRepair };

const char* Name(Backup b) {
  switch (b) {
    case Backup::kNone: return "no backup";
    case Backup::kHealthy: return "backup healthy, never used";
    case Backup::kFailed: return "backup failed";
    case Backup::kDelivering: return "backup delivering";
    case Backup::kResting: return "backup failed and resting";
    case Backup::kOut: return "backup out";
  }
  return "";
}

// a (the range's own mirror, no speed measured, delivered 5 s ago), b (delivered 10 s ago unless
// fast) and the backup (20 s ago when it failed); a and b are the plan.
std::vector<MirrorState> Mirrors(Backup backup, Own own, Other other) {
  std::vector<MirrorState> mirrors;
  MirrorState a;
  a.url = kA;
  a.used = true;
  a.deliveredAgoMs = 5000;
  a.failed = own != Own::kHealthy;
  a.resting = own == Own::kResting;
  a.out = own == Own::kOut;
  mirrors.push_back(a);
  if (other != Other::kAbsent) {
    MirrorState b;
    b.url = kB;
    b.used = true;
    b.speed = other == Other::kFast ? 100 : 900;  // a failed mirror's old speed counts for nothing
    b.speedRange = 1;
    b.deliveredAgoMs = other == Other::kFast ? 0 : 10000;
    b.failed = other != Other::kFast;
    b.resting = other == Other::kResting;
    b.out = other == Other::kOut;
    mirrors.push_back(b);
  }
  if (backup != Backup::kNone) {
    MirrorState k;
    k.url = kBackup;
    k.backup = true;
    k.failed = backup == Backup::kFailed || backup == Backup::kResting || backup == Backup::kOut;
    k.resting = backup == Backup::kResting;
    k.out = backup == Backup::kOut;
    if (k.failed) k.deliveredAgoMs = 20000;
    if (backup == Backup::kDelivering) {
      k.speed = 50;
      k.speedRange = 2;
      k.deliveredAgoMs = 0;
    }
    mirrors.push_back(k);
  }
  return mirrors;
}

DownloadTuning Tuning() { return DownloadTuning(); }

// "a", "b", "backup", "stay" (no move, no split, or wait a pass) or "end" (every mirror out).
std::string Where(const Placement& to) {
  if (to.verdict == Placement::kLeave) return "stay";
  if (to.verdict == Placement::kNowhere) return "end";
  if (to.url == kA) return "a";
  if (to.url == kB) return "b";
  if (to.url == kC) return "c";
  if (to.url == kBackup) return "backup";
  return to.url;
}

Placement Ask(const MirrorChoice& choice, Kind kind) {
  switch (kind) {
    case Kind::kFirst: return choice.FirstRange(1);
    case Kind::kFailed: return choice.FailedRange(kA, {});
    case Kind::kStalled: return choice.StalledRange(kA, 6000, 0.5, {});
    case Kind::kSplit: return choice.SplitRange(kA, 1000000, kA, {}, false);
    case Kind::kRepair: return choice.Repair({});
  }
  return {};
}

}  // namespace

TEST(MirrorChoiceTest, EveryBackupStateAgainstEveryKindOfRange) {
  struct Row {
    Kind kind;
    Backup backup;
    Own own;
    Other other;
    const char* expected;
    int reason;  // the BackupSwitchReason recorded, -1: none
  };
  const Row rows[] = {
      // The first ranges go round the plan (a, b); states and the backup play no part.
      {Kind::kFirst, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},

      // A failed range: the fastest other mirror that delivers, whatever the backup's state.
      {Kind::kFailed, Backup::kNone, Own::kFailed, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailed, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailed, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kDelivering, Own::kFailed, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kOut, Own::kFailed, Other::kFast, "b", -1},
      // No other mirror delivers: the backup while it delivers, with reason 2 as the fallback.
      {Kind::kFailed, Backup::kHealthy, Own::kFailed, Other::kResting, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kDelivering, Own::kFailed, Other::kResting, "backup", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailed, Other::kAbsent, "backup", kSwitchFailed},
      // Its own mirror delivered since the failure: back there.
      {Kind::kFailed, Backup::kNone, Own::kHealthy, Other::kResting, "a", -1},
      {Kind::kFailed, Backup::kFailed, Own::kHealthy, Other::kResting, "a", -1},
      // While the range has a place that delivers, another mirror that failed and whose pause is
      // over (b) never takes it as a try: the try could hang and hold the range.
      {Kind::kFailed, Backup::kHealthy, Own::kFailed, Other::kDown, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kDelivering, Own::kFailed, Other::kDown, "backup", -1},
      {Kind::kFailed, Backup::kNone, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kFailed, Own::kHealthy, Other::kDown, "a", -1},
      // None delivers: a try on the mirror that delivered last (a 5 s ago, b 10 s, the backup
      // 20 s) that is not resting, the backup included; while all rest the range waits.
      {Kind::kFailed, Backup::kNone, Own::kFailed, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailed, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kFailed, Own::kResting, Other::kDown, "b", -1},
      {Kind::kFailed, Backup::kFailed, Own::kResting, Other::kResting, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kResting, Own::kResting, Other::kResting, "stay", -1},
      {Kind::kFailed, Backup::kNone, Own::kResting, Other::kAbsent, "stay", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailed, Other::kAbsent, "a", -1},
      // A mirror that refused the file takes nothing; only when all did is there nowhere to go.
      {Kind::kFailed, Backup::kFailed, Own::kOut, Other::kDown, "b", -1},
      {Kind::kFailed, Backup::kFailed, Own::kOut, Other::kOut, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kResting, Own::kOut, Other::kOut, "stay", -1},
      {Kind::kFailed, Backup::kOut, Own::kResting, Other::kOut, "stay", -1},
      {Kind::kFailed, Backup::kOut, Own::kOut, Other::kOut, "end", -1},
      {Kind::kFailed, Backup::kNone, Own::kOut, Other::kAbsent, "end", -1},

      // A stalled range: the fastest other mirror, else the backup while it delivers (reason 1
      // as the fallback), else it stays.
      {Kind::kStalled, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kStalled, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kStalled, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kStalled, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kStalled, Backup::kNone, Own::kHealthy, Other::kDown, "stay", -1},
      {Kind::kStalled, Backup::kHealthy, Own::kHealthy, Other::kDown, "backup", kSwitchStalled},
      {Kind::kStalled, Backup::kFailed, Own::kHealthy, Other::kDown, "stay", -1},
      {Kind::kStalled, Backup::kDelivering, Own::kHealthy, Other::kDown, "backup", -1},
      {Kind::kStalled, Backup::kFailed, Own::kHealthy, Other::kAbsent, "stay", -1},
      {Kind::kStalled, Backup::kOut, Own::kHealthy, Other::kOut, "stay", -1},
      {Kind::kStalled, Backup::kResting, Own::kHealthy, Other::kResting, "stay", -1},

      // A split: the fastest other mirror, else the backup while it delivers (reason 3), else
      // the finished range's mirror (a) unless it failed since, else no split.
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kResting, "a", -1},
      {Kind::kSplit, Backup::kHealthy, Own::kHealthy, Other::kResting, "backup", kSwitchSplit},
      {Kind::kSplit, Backup::kFailed, Own::kHealthy, Other::kResting, "a", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kHealthy, Other::kResting, "backup", -1},
      {Kind::kSplit, Backup::kNone, Own::kFailed, Other::kResting, "stay", -1},
      // But another mirror that failed and does not rest takes the half as a try first, when the
      // range runs on a mirror that delivers (a), which keeps the other half.
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kDown, "b", -1},
      {Kind::kSplit, Backup::kHealthy, Own::kHealthy, Other::kDown, "b", -1},
      {Kind::kSplit, Backup::kFailed, Own::kHealthy, Other::kDown, "b", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kHealthy, Other::kDown, "b", -1},
      {Kind::kSplit, Backup::kNone, Own::kFailed, Other::kDown, "stay", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kFailed, Other::kDown, "backup", -1},
      {Kind::kSplit, Backup::kFailed, Own::kFailed, Other::kAbsent, "stay", -1},
      {Kind::kSplit, Backup::kOut, Own::kOut, Other::kOut, "stay", -1},
      {Kind::kSplit, Backup::kOut, Own::kHealthy, Other::kOut, "a", -1},

      // A repair: the fastest mirror, else the backup with reason 0 unless it is out, else the
      // mirror that delivered last: a repair cannot wait for a pass, and without it nothing
      // could mend the file.
      {Kind::kRepair, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kHealthy, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kFailed, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kResting, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kDelivering, Own::kHealthy, Other::kDown, "backup", -1},
      {Kind::kRepair, Backup::kNone, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kRepair, Backup::kOut, Own::kResting, Other::kDown, "a", -1},
      {Kind::kRepair, Backup::kOut, Own::kOut, Other::kResting, "b", -1},
      {Kind::kRepair, Backup::kOut, Own::kOut, Other::kOut, "end", -1},
  };
  const char* kinds[] = {"first", "failed", "stalled", "split", "repair"};
  const char* owns[] = {"a healthy", "a failed", "a failed and resting", "a out"};
  const char* others[] = {"no b", "b fast", "b failed", "b failed and resting", "b out"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(kinds[static_cast<int>(row.kind)]) + ", " + Name(row.backup) + ", " +
                 owns[static_cast<int>(row.own)] + ", " + others[static_cast<int>(row.other)]);
    const std::vector<MirrorState> mirrors = Mirrors(row.backup, row.own, row.other);
    const MirrorChoice choice(mirrors, Tuning());
    const Placement to = Ask(choice, row.kind);
    EXPECT_EQ(Where(to), row.expected);
    EXPECT_EQ(to.switchReason, row.reason);
    bool failed = false;
    if (to.verdict == Placement::kGo) {
      EXPECT_EQ(to.backup, to.url == kBackup);
      for (const MirrorState& m : mirrors) failed = failed || (m.url == to.url && m.failed);
    }
    // A try, which starts the mirror's pause, is work placed on a mirror that does not deliver.
    EXPECT_EQ(to.retry, failed);
  }
}

TEST(MirrorChoiceTest, FirstRangesGoRoundThePlanInOrder) {
  std::vector<MirrorState> mirrors = Mirrors(Backup::kHealthy, Own::kHealthy, Other::kFast);
  mirrors[2].used = true;  // the backup added to the plan
  const MirrorChoice choice(mirrors, Tuning());
  const char* expected[] = {"a", "b", "backup", "a", "b", "backup"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Where(choice.FirstRange(i)), expected[i]) << i;
}

TEST(MirrorChoiceTest, WhereNoneDeliversWorkIsTriedOnTheMirrorsInTurn) {
  // Range on a; mirrors a and c (the plan), the backup. None has a measured speed that counts.
  struct Mirror {
    int64_t ago;  // since it last delivered; -1: never
    bool failed = true;
    bool resting = false;
    bool out = false;
    bool due = false;  // in the last round: its last try has not started
  };
  struct Row {
    const char* name;
    Mirror a, c, backup;
    std::vector<std::string> avoid;
    const char* expected;
    bool lastRound = false;  // the outage clock has run out
  };
  const Row rows[] = {
      {"the one that delivered last", {9000}, {3000}, {6000}, {}, "c"},
      {"the one that delivered last rests: the next", {9000}, {3000, true, true}, {6000}, {}, "backup"},
      {"a mirror that never delivered comes last", {-1}, {-1}, {6000}, {}, "backup"},
      {"of two that never delivered, one that has not failed first", {-1}, {-1, false}, {-1}, {}, "c"},
      {"all rest: the work waits", {9000, true, true}, {3000, true, true}, {6000, true, true}, {}, "stay"},
      {"out is skipped, rest waits", {9000, true, false, true}, {3000, true, true}, {6000, true, false, true}, {},
       "stay"},
      {"all out: nowhere", {9000, true, false, true}, {3000, true, false, true}, {6000, true, false, true}, {}, "end"},
      {"its own mirror delivered since: back there", {9000, false}, {3000, true, true}, {6000}, {}, "a"},
      {"its own mirror delivered since, another has rested: back there, no try", {9000, false}, {3000}, {6000}, {}, "a"},
      // Repair work: not from a mirror that wrote the bad block while another will do.
      {"repair work: past the mirror that wrote the block", {9000}, {3000}, {6000}, {kC}, "backup"},
      {"repair work: that mirror when nothing else will do", {9000, true, true}, {3000}, {6000, true, true}, {kC}, "c"},
      // The clock ran out: each mirror not out has one last try, resting or not; no more.
      {"last round: the due one that delivered last, resting", {9000, true, true, false, true}, {3000, true, true, false, true},
       {6000}, {}, "c", true},
      {"last round: one that had its try takes no more", {9000, true, false, false, false}, {3000}, {6000, true, true, false, true},
       {}, "backup", true},
      {"last round: none due, the work waits", {9000}, {3000}, {6000}, {}, "stay", true},
      {"last round: out is never tried", {9000, true, false, true, true}, {3000, true, false, true, true},
       {6000, true, false, false, false}, {}, "stay", true},
      {"last round: all out, nowhere", {9000, true, false, true}, {3000, true, false, true}, {6000, true, false, true}, {},
       "end", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<MirrorState> mirrors(3);
    const std::string urls[] = {kA, kC, kBackup};
    const Mirror* states[] = {&row.a, &row.c, &row.backup};
    for (size_t i = 0; i < 3; ++i) {
      mirrors[i].url = urls[i];
      mirrors[i].used = i < 2;
      mirrors[i].backup = i == 2;
      mirrors[i].speed = states[i]->failed ? 500 : 0;  // measured before it failed
      mirrors[i].deliveredAgoMs = states[i]->ago;
      mirrors[i].failed = states[i]->failed;
      mirrors[i].resting = states[i]->resting;
      mirrors[i].out = states[i]->out;
      mirrors[i].lastTryDue = states[i]->due;
    }
    RangeHistory history;
    history.avoid = row.avoid;
    const Placement to = MirrorChoice(mirrors, Tuning(), row.lastRound).FailedRange(kA, history);
    EXPECT_EQ(Where(to), row.expected);
    if (to.verdict == Placement::kGo) {
      EXPECT_EQ(to.retry, std::string(row.expected) != "a");
    }
  }
}

TEST(MirrorChoiceTest, StallAndSplitLimits) {
  const MirrorChoice choice(Mirrors(Backup::kHealthy, Own::kHealthy, Other::kFast), Tuning());
  EXPECT_EQ(Where(choice.StalledRange(kA, 5999, 0.5, {})), "stay");
  EXPECT_EQ(Where(choice.StalledRange(kA, 6000, 0.9, {})), "b");   // exactly 90 % written
  EXPECT_EQ(Where(choice.StalledRange(kA, 60000, 0.95, {})), "stay");
  EXPECT_EQ(Where(choice.StalledRange(kBackup, 60000, 0.5, {})), "stay");  // never for the backup's ranges
  EXPECT_EQ(Where(choice.SplitRange(kA, 511999, kA, {}, false)), "stay");
  EXPECT_EQ(Where(choice.SplitRange(kA, 512000, kA, {}, false)), "b");
}

TEST(MirrorChoiceTest, FastestMirrorWinsAndTiesKeepTheEarlierRange) {
  std::vector<MirrorState> mirrors(3);
  mirrors[0].url = kA;
  mirrors[1].url = kB;
  mirrors[2].url = kC;
  mirrors[0].speed = 300;
  mirrors[0].speedRange = 4;
  mirrors[1].speed = 300;
  mirrors[1].speedRange = 2;
  mirrors[2].speed = 200;
  EXPECT_EQ(Where(MirrorChoice(mirrors, Tuning()).Repair({})), "b");
  mirrors[2].speed = 301;
  EXPECT_EQ(Where(MirrorChoice(mirrors, Tuning()).Repair({})), "c");
  mirrors[2].failed = true;  // its measured speed says nothing until it delivers
  EXPECT_EQ(Where(MirrorChoice(mirrors, Tuning()).Repair({})), "b");
  mirrors[1].out = true;  // nor does that of a mirror that refused the file
  EXPECT_EQ(Where(MirrorChoice(mirrors, Tuning()).Repair({})), "a");
}

TEST(MirrorChoiceTest, AMirrorDueATryGetsTheHalfOfTheLargestRange) {
  // Work that no finished range gave: b failed and does not rest, so the half of a's range goes
  // there as a try; not while b rests, never to the backup, nor below the split limit; nor from
  // a range whose own mirror does not deliver, nor from the last range, which the download's end
  // waits on.
  const auto half = [](Backup backup, Own own, Other other, int64_t left, bool lastRange) {
    return MirrorChoice(Mirrors(backup, own, other), Tuning()).ProbeHalf(kA, left, {}, lastRange);
  };
  const Placement to = half(Backup::kNone, Own::kHealthy, Other::kDown, 512000, false);
  EXPECT_EQ(Where(to), "b");
  EXPECT_TRUE(to.retry);
  EXPECT_EQ(Where(half(Backup::kNone, Own::kHealthy, Other::kDown, 511999, false)), "stay");
  EXPECT_EQ(Where(half(Backup::kFailed, Own::kHealthy, Other::kResting, 512000, false)), "stay");
  EXPECT_EQ(Where(half(Backup::kFailed, Own::kHealthy, Other::kFast, 512000, false)), "stay");
  EXPECT_EQ(Where(half(Backup::kNone, Own::kFailed, Other::kDown, 512000, false)), "stay");
  EXPECT_EQ(Where(half(Backup::kNone, Own::kHealthy, Other::kDown, 512000, true)), "stay");
  // The half of a finished range's split, of the last range: to a mirror that delivers, no try.
  const MirrorChoice choice(Mirrors(Backup::kDelivering, Own::kHealthy, Other::kDown), Tuning());
  EXPECT_EQ(Where(choice.SplitRange(kA, 1000000, kA, {}, true)), "backup");
  EXPECT_EQ(Where(choice.SplitRange(kA, 1000000, kA, {}, false)), "b");
}
