// Where work goes, decided from the mirrors' states alone: every state of the backup against
// every kind of range and the marks of the range's own and another mirror.
#include <gtest/gtest.h>

#include "download/download_types.h"
#include "download/mirror_choice.h"

namespace {

const std::string kA = "http://a.test/download/p.bin";
const std::string kB = "http://b.test/download/p.bin";
const std::string kC = "http://c.test/download/p.bin";
const std::string kBackup = "http://backup.test/download/p.bin";
constexpr int kRange = 5;  // the range asking, on a

enum class Backup { kNone, kHealthy, kFailed, kDelivering, kFailedRunning };
enum class Own { kHealthy, kFailedByThisRange, kFailedBySeveral };
enum class Other { kAbsent, kFast, kDown, kSilenced };
enum class Kind { kFirst, kFailed, kStalled, kSplit, kRepair };

const char* Name(Backup b) {
  switch (b) {
    case Backup::kNone: return "no backup";
    case Backup::kHealthy: return "backup healthy";
    case Backup::kFailed: return "backup failed, not delivered since";
    case Backup::kDelivering: return "backup delivering";
    case Backup::kFailedRunning: return "backup failed by another range, still running ranges";
  }
  return "";
}

// a (the range's own mirror, no speed measured), b, and the backup; a and b are the plan.
std::vector<MirrorState> Mirrors(Backup backup, Own own, Other other) {
  std::vector<MirrorState> mirrors;
  MirrorState a;
  a.url = kA;
  a.used = true;
  a.runningRanges = 0;
  if (own == Own::kFailedByThisRange) a.mark = FailureMark::OneRange(kRange);
  if (own == Own::kFailedBySeveral) a.mark = FailureMark::Several();
  mirrors.push_back(a);
  if (other != Other::kAbsent) {
    MirrorState b;
    b.url = kB;
    b.used = true;
    b.speed = other == Other::kFast ? 100 : 900;  // a down mirror's old speed counts for nothing
    b.speedRange = 1;
    b.runningRanges = other == Other::kFast ? 1 : 0;
    if (other == Other::kDown) b.mark = FailureMark::Several();
    if (other == Other::kSilenced) {
      // Its range 1 was moved away for silence; its other range still runs, as silent.
      b.mark = FailureMark::OneRange(1);
      b.runningRanges = 1;
    }
    mirrors.push_back(b);
  }
  if (backup != Backup::kNone) {
    MirrorState k;
    k.url = kBackup;
    k.backup = true;
    if (backup == Backup::kFailed || backup == Backup::kFailedRunning) {
      k.mark = FailureMark::OneRange(3);  // another range's failure
    }
    if (backup == Backup::kFailedRunning) k.runningRanges = 2;
    if (backup == Backup::kDelivering) {
      k.speed = 50;
      k.speedRange = 2;
      k.runningRanges = 1;
    }
    mirrors.push_back(k);
  }
  return mirrors;
}

DownloadTuning Tuning() { return DownloadTuning(); }

// "a", "b", "backup", "stay" (no move, no split, or wait a pass) or "end" (no mirror at all).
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
    case Kind::kFailed: return choice.FailedRange(kRange, kA, {});
    case Kind::kStalled: return choice.StalledRange(kA, 6000, 0.5, {});
    case Kind::kSplit: return choice.SplitRange(kA, 1000000, kA, {});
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
      // The first ranges go round the plan (a, b); marks and the backup play no part.
      {Kind::kFirst, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kFirst, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},

      // A failed range: the fastest other mirror that delivers, whatever the backup's state.
      {Kind::kFailed, Backup::kNone, Own::kFailedByThisRange, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailedByThisRange, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailedByThisRange, Other::kFast, "b", -1},
      {Kind::kFailed, Backup::kDelivering, Own::kFailedByThisRange, Other::kFast, "b", -1},
      // No other mirror delivers: the backup while it delivers, with reason 2 when it is the
      // fallback; a backup that failed and has not delivered since is passed over, and the range
      // goes back once to its own mirror when only its own failure marked it.
      {Kind::kFailed, Backup::kNone, Own::kFailedByThisRange, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailedByThisRange, Other::kDown, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kFailed, Own::kFailedByThisRange, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kDelivering, Own::kFailedByThisRange, Other::kDown, "backup", -1},
      {Kind::kFailed, Backup::kNone, Own::kFailedByThisRange, Other::kAbsent, "a", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailedByThisRange, Other::kAbsent, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kFailed, Own::kFailedByThisRange, Other::kAbsent, "a", -1},
      {Kind::kFailed, Backup::kDelivering, Own::kFailedByThisRange, Other::kAbsent, "backup", -1},
      // Its own mirror delivered since the failure: it goes back there once as well.
      {Kind::kFailed, Backup::kNone, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kFailed, Own::kHealthy, Other::kDown, "a", -1},
      // An outage of everything: the download ends.
      {Kind::kFailed, Backup::kNone, Own::kFailedBySeveral, Other::kDown, "end", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailedBySeveral, Other::kDown, "end", -1},
      {Kind::kFailed, Backup::kFailed, Own::kFailedBySeveral, Other::kAbsent, "end", -1},
      {Kind::kFailed, Backup::kHealthy, Own::kFailedBySeveral, Other::kDown, "backup", kSwitchFailed},
      {Kind::kFailed, Backup::kDelivering, Own::kFailedBySeveral, Other::kDown, "backup", -1},
      // While a mirror still runs ranges, their outcome decides, the backup's as any other's.
      {Kind::kFailed, Backup::kFailedRunning, Own::kFailedBySeveral, Other::kDown, "stay", -1},
      {Kind::kFailed, Backup::kFailedRunning, Own::kFailedBySeveral, Other::kAbsent, "stay", -1},
      {Kind::kFailed, Backup::kNone, Own::kFailedBySeveral, Other::kSilenced, "stay", -1},
      {Kind::kFailed, Backup::kFailedRunning, Own::kFailedByThisRange, Other::kDown, "a", -1},
      {Kind::kFailed, Backup::kNone, Own::kFailedByThisRange, Other::kSilenced, "a", -1},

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
      {Kind::kStalled, Backup::kFailedRunning, Own::kHealthy, Other::kDown, "stay", -1},
      // A mirror left for silence takes no new work until it delivers, whatever it measured.
      {Kind::kStalled, Backup::kNone, Own::kHealthy, Other::kSilenced, "stay", -1},
      {Kind::kStalled, Backup::kHealthy, Own::kHealthy, Other::kSilenced, "backup", kSwitchStalled},

      // A split: the fastest other mirror, else the backup while it delivers (reason 3), else
      // the finished range's mirror (a) unless it failed since, else no split.
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kSplit, Backup::kHealthy, Own::kHealthy, Other::kDown, "backup", kSwitchSplit},
      {Kind::kSplit, Backup::kFailed, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kSplit, Backup::kDelivering, Own::kHealthy, Other::kDown, "backup", -1},
      {Kind::kSplit, Backup::kNone, Own::kFailedByThisRange, Other::kDown, "stay", -1},
      {Kind::kSplit, Backup::kFailed, Own::kFailedByThisRange, Other::kAbsent, "stay", -1},
      {Kind::kSplit, Backup::kFailed, Own::kFailedBySeveral, Other::kDown, "stay", -1},
      {Kind::kSplit, Backup::kFailedRunning, Own::kHealthy, Other::kDown, "a", -1},
      {Kind::kSplit, Backup::kNone, Own::kHealthy, Other::kSilenced, "a", -1},

      // A repair: the fastest mirror, else the backup with reason 0, whatever its state: a
      // repair has no failure of its own to retry, and without it nothing could mend the file.
      {Kind::kRepair, Backup::kNone, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kHealthy, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kFailed, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kDelivering, Own::kHealthy, Other::kFast, "b", -1},
      {Kind::kRepair, Backup::kNone, Own::kHealthy, Other::kDown, "end", -1},
      {Kind::kRepair, Backup::kHealthy, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kFailed, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kDelivering, Own::kHealthy, Other::kDown, "backup", -1},
      {Kind::kRepair, Backup::kFailedRunning, Own::kHealthy, Other::kDown, "backup", kSwitchRepair},
      {Kind::kRepair, Backup::kNone, Own::kHealthy, Other::kSilenced, "end", -1},
  };
  const char* kinds[] = {"first", "failed", "stalled", "split", "repair"};
  const char* owns[] = {"a healthy", "a failed by this range", "a failed by several"};
  const char* others[] = {"no b", "b fast", "b down", "b left for silence"};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(kinds[static_cast<int>(row.kind)]) + ", " + Name(row.backup) + ", " +
                 owns[static_cast<int>(row.own)] + ", " + others[static_cast<int>(row.other)]);
    const MirrorChoice choice(Mirrors(row.backup, row.own, row.other), Tuning());
    const Placement to = Ask(choice, row.kind);
    EXPECT_EQ(Where(to), row.expected);
    EXPECT_EQ(to.switchReason, row.reason);
    if (to.verdict == Placement::kGo) {
      EXPECT_EQ(to.backup, to.url == kBackup);
    }
    // The one retry is the placement on a mirror that the range's own failures marked.
    EXPECT_EQ(to.retry, row.kind == Kind::kFailed && to.url == kA);
  }
}

TEST(MirrorChoiceTest, FirstRangesGoRoundThePlanInOrder) {
  std::vector<MirrorState> mirrors = Mirrors(Backup::kHealthy, Own::kHealthy, Other::kFast);
  mirrors[2].used = true;  // the backup added to the plan
  const MirrorChoice choice(mirrors, Tuning());
  const char* expected[] = {"a", "b", "backup", "a", "b", "backup"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Where(choice.FirstRange(i)), expected[i]) << i;
}

TEST(MirrorChoiceTest, FailedWorkFollowsItsHistory) {
  // The range asking is 6; the work failed before as range 5. Mirrors: a and c (the plan), the backup.
  struct Mirror {
    FailureMark mark;
    int running;
    uint32_t speed;
    uint64_t delivered = 0;  // the count of placed failures at its latest delivery
  };
  struct Row {
    const char* name;
    std::string url;  // where range 6 failed
    Mirror a, c, backup;
    bool retried;
    std::vector<std::string> avoid;
    const char* expected;
    int reason;
    bool retry;
    uint64_t failure = 0;  // the count of placed failures once range 5's was placed (0: never placed)
  };
  const FailureMark none = FailureMark::None();
  const FailureMark several = FailureMark::Several();
  const FailureMark by5 = FailureMark::OneRange(5);
  const FailureMark by6 = FailureMark::OneRange(6);
  const Mirror idle{none, 0, 0};
  const Row rows[] = {
      // The issue: a's range 5 was cut, went to the healthy backup as range 6 and failed at once.
      {"back to a, which only this work's failure marked", kBackup, {by5, 0, 0}, idle, {by6, 0, 0}, false, {}, "a",
       -1, true},
      {"the backup failed by another range as well", kBackup, {by5, 0, 0}, idle, {several, 0, 0}, false, {}, "a", -1,
       true},
      {"its retry is spent: the download ends", kBackup, {by5, 0, 0}, idle, {several, 0, 0}, true, {}, "end", -1,
       false},
      {"a marked by another range: the download ends", kBackup, {FailureMark::OneRange(4), 0, 0}, idle,
       {several, 0, 0}, false, {}, "end", -1, false},
      // On a, marked by others too; the backup only by this work (its earlier range 5): last.
      {"the backup that only this work's failure marked", kA, {several, 0, 0}, idle, {by5, 0, 0}, false, {},
       "backup", kSwitchFailed, true},
      // Other ranges still run where others' failures marked a: their outcome decides.
      {"a marked by others with ranges running there: wait", kA, {several, 1, 700}, idle, {several, 0, 0}, false, {},
       "stay", -1, false},
      {"the same once the retry is spent: a's range may yet deliver and earn another", kA, {several, 1, 700}, idle,
       {several, 0, 0}, true, {}, "stay", -1, false, 4},
      {"the backup, marked by another range, still runs two: wait", kA, {several, 0, 0}, idle,
       {FailureMark::OneRange(3), 2, 0}, false, {}, "stay", -1, false},
      {"its retry spent on a, another range still running there: wait", kA, {by6, 1, 700}, idle, {several, 0, 0},
       true, {}, "stay", -1, false, 4},
      // A retry that delivered earns the next one; an outage delivers nothing and ends.
      {"a delivered since the retry was placed: back to a again", kA, {by6, 0, 700, 5}, idle, {several, 0, 0}, true,
       {}, "a", -1, true, 4},
      {"a delivered only before the retry was placed: the download ends", kA, {by6, 0, 700, 3}, idle,
       {several, 0, 0}, true, {}, "end", -1, false, 4},
      {"the backup delivered since its retry: back there again", kBackup, {several, 0, 0}, idle, {by6, 0, 0, 4}, true,
       {}, "backup", -1, true, 4},
      {"the backup delivered before its retry only: the download ends", kBackup, {several, 0, 0}, idle,
       {by6, 0, 0, 3}, true, {}, "end", -1, false, 4},
      // A live mirror whose ranges have not measured a speed yet is waited for.
      {"c runs, no speed yet: wait", kA, {several, 0, 0}, {none, 1, 0}, {several, 0, 0}, false, {}, "stay", -1,
       false},
      {"c has shown speed", kA, {several, 0, 0}, {none, 1, 300}, {several, 0, 0}, false, {}, "c", -1, false},
      // Repair work avoids the mirrors that wrote the bad block while another will do.
      {"repair work on c: the backup before a", kC, {none, 1, 700}, {by6, 0, 0}, idle, false, {kA}, "backup",
       kSwitchFailed, false},
      {"repair work on c, the backup down: a as ever", kC, {none, 1, 700}, {by6, 0, 0}, {several, 0, 0}, false, {kA},
       "a", -1, false},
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
      mirrors[i].mark = states[i]->mark;
      mirrors[i].runningRanges = states[i]->running;
      mirrors[i].speed = states[i]->speed;
      mirrors[i].delivered = states[i]->delivered;
    }
    RangeHistory history;
    history.failedRanges = {5};
    history.retried = row.retried;
    history.failure = row.failure;
    history.avoid = row.avoid;
    const Placement to = MirrorChoice(mirrors, Tuning()).FailedRange(6, row.url, history);
    EXPECT_EQ(Where(to), row.expected);
    EXPECT_EQ(to.switchReason, row.reason);
    EXPECT_EQ(to.retry, row.retry);
  }
}

TEST(MirrorChoiceTest, StallAndSplitLimits) {
  const MirrorChoice choice(Mirrors(Backup::kHealthy, Own::kHealthy, Other::kFast), Tuning());
  EXPECT_EQ(Where(choice.StalledRange(kA, 5999, 0.5, {})), "stay");
  EXPECT_EQ(Where(choice.StalledRange(kA, 6000, 0.9, {})), "b");   // exactly 90 % written
  EXPECT_EQ(Where(choice.StalledRange(kA, 60000, 0.95, {})), "stay");
  EXPECT_EQ(Where(choice.StalledRange(kBackup, 60000, 0.5, {})), "stay");  // never for the backup's ranges
  EXPECT_EQ(Where(choice.SplitRange(kA, 511999, kA, {})), "stay");
  EXPECT_EQ(Where(choice.SplitRange(kA, 512000, kA, {})), "b");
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
  mirrors[2].mark = FailureMark::OneRange(9);  // its measured speed says nothing until it delivers
  EXPECT_EQ(Where(MirrorChoice(mirrors, Tuning()).Repair({})), "b");
}
