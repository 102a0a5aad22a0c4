// Where a range goes. Every placement of work on a mirror is decided here, from a snapshot of
// the mirrors' states: the first ranges, the restart of a failed range, the move of a stalled
// one, the new half of a split and a block repair. The engine keeps the transfers and asks.
// When the download gives up is not decided here: the engine's outage clock decides that, by
// time; only a mirror that refused the file can take itself out for good. Once the clock has run
// out, the work goes to the mirrors that have not had their last try, one piece each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/download_tuning.h"

struct MirrorState {
  std::string url;
  bool used = false;    // one of the download's mirrors: the first ranges go round these in order
  bool backup = false;  // the backup mirror
  uint32_t speed = 0;   // the best speed measured by a range on it that has not failed; 0: none
  int speedRange = 0;   // the range that measured that speed first: a tie goes to the earlier range
  bool failed = false;  // a range of it failed, or was moved away for silence, since it last delivered
  bool out = false;     // it answered that the file or the range is not there: no more work
  bool resting = false;          // tried while it did not deliver, and its pause has not run out
  int64_t deliveredAgoMs = -1;   // since it last wrote bytes into the file; -1: never
  bool lastTryDue = false;       // the outage clock ran out, and its last try has not started
};

// What a range carries from the work it continues.
struct RangeHistory {
  std::vector<std::string> avoid;  // repair work: the mirrors that wrote the bad block
};

struct Placement {
  enum Verdict {
    kGo,       // start the work on url
    kLeave,    // nothing now: the range stays, no split, or a failed range waits for a later pass
    kNowhere,  // every mirror refused the file: a failed range ends the download, a repair cannot start
  };
  Verdict verdict = kLeave;
  std::string url;
  int switchReason = -1;  // the backup taken as the fallback: the BackupSwitchReason to record
  bool backup = false;    // url is the backup mirror
  bool retry = false;     // a try on a mirror that does not deliver now: its pause starts
};

class MirrorChoice {
 public:
  // lastRound: the outage clock ran out; failed work goes only to mirrors whose last try is due.
  MirrorChoice(std::vector<MirrorState> mirrors, const DownloadTuning& tuning, bool lastRound = false);

  // The range with this index of the initial layout.
  Placement FirstRange(int index) const;
  // A range failed on url with bytes left.
  Placement FailedRange(const std::string& url, const RangeHistory& history) const;
  // A running range on url that has received nothing for silentMs, writtenShare of the file stored.
  Placement StalledRange(const std::string& url, uint32_t silentMs, double writtenShare,
                         const RangeHistory& history) const;
  // The new half of the largest running range (on url, bytesLeft left), offered when the range
  // on finishedUrl has succeeded. lastRange: no other range runs, the download's end waits on it.
  Placement SplitRange(const std::string& url, int64_t bytesLeft, const std::string& finishedUrl,
                       const RangeHistory& history, bool lastRange) const;
  // The new half of the largest running range (on url, bytesLeft left) for a mirror that failed
  // and whose pause is over, when no finished range gave it work; kLeave when no mirror is due
  // such a try, or the range is not one a delivering mirror runs, or it is the last range.
  Placement ProbeHalf(const std::string& url, int64_t bytesLeft, const RangeHistory& history,
                      bool lastRange) const;
  // A block repair, not from the mirrors in avoid while another one will do.
  Placement Repair(const std::vector<std::string>& avoid) const;

 private:
  const MirrorState* Find(const std::string& url) const;
  const MirrorState* Backup() const;
  const MirrorState* UsableBackup() const;
  bool AllOut() const;
  // The fastest mirror that delivers, with a measured speed, other than excluded and outside avoid.
  const MirrorState* GetBestURL(const std::string* excluded, const std::vector<std::string>& avoid) const;
  // The fastest such mirror other than url; for repair work first one outside avoid, then the
  // backup outside it (with reason), and only then one as ever. kLeave when none.
  Placement OtherMirror(const std::string& url, const std::vector<std::string>& avoid, int reason) const;
  // The mirror to try when none delivers: not out; resting only when restingToo, else in the
  // last round only one whose last try is due (resting or not); outside avoid first, then
  // (backupFirst) the backup, then the one that delivered most recently, a mirror that has not
  // failed before one that has, and the order of the list.
  const MirrorState* NextToTry(const std::vector<std::string>& avoid, bool restingToo, bool backupFirst) const;
  // A mirror of the plan that failed and has rested (or never rested yet), other than url and
  // outside avoid, to try with one piece of work while others deliver; the one that delivered
  // most recently first. The backup is no such mirror: it stays the last resort.
  const MirrorState* Probe(const std::string& url, const std::vector<std::string>& avoid) const;
  // Such a mirror for the half of a split of a range on url: only when a mirror that delivers
  // runs the range and keeps its other half, and it is not the last range. A try that fails
  // then costs the download no more than the wait for its failure.
  const MirrorState* ProbeForHalf(const std::string& url, const std::vector<std::string>& avoid, bool lastRange) const;
  Placement GoTo(const MirrorState& mirror, int reason = -1) const;
  // A try on a mirror that does not deliver now: its pause starts.
  Placement Try(const MirrorState& mirror) const;

  std::vector<MirrorState> mirrors_;
  DownloadTuning tuning_;
  bool lastRound_ = false;
};
