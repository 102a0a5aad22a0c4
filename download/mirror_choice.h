// Where a range goes. Every placement of work on a mirror is decided here, from a snapshot of
// the mirrors' states: the first ranges, the restart of a failed range, the move of a stalled
// one, the new half of a split and a block repair. The engine keeps the transfers and asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/download_tuning.h"

// The failures of a mirror since it last delivered data.
struct FailureMark {
  enum Kind { kNone, kOneRange, kSeveral };
  Kind kind = kNone;
  int range = -1;  // kOneRange: the range whose failure alone set the mark

  static FailureMark None() { return {}; }
  static FailureMark OneRange(int id) { return {kOneRange, id}; }
  static FailureMark Several() { return {kSeveral, -1}; }
};

struct MirrorState {
  std::string url;
  bool used = false;    // one of the download's mirrors: the first ranges go round these in order
  bool backup = false;  // the backup mirror
  uint32_t speed = 0;   // the best speed measured by a range on it that has not failed; 0: none
  int speedRange = 0;   // the range that measured that speed first: a tie goes to the earlier range
  FailureMark mark;     // kNone: it never failed (nor was left for silence), or it delivered since
  int runningRanges = 0;
  uint64_t delivered = 0;  // the download's count of placed failures when it last delivered data
};

// What a range carries from the ranges whose work it continues.
struct RangeHistory {
  std::vector<int> failedRanges;   // earlier ranges of this work whose failure it took over
  bool retried = false;            // it had a retry: the next needs a mirror that delivered since
  uint64_t failure = 0;            // the count of placed failures once its latest was placed; 0: none
  std::vector<std::string> avoid;  // repair work: the mirrors that wrote the bad block
};

struct Placement {
  enum Verdict {
    kGo,       // start the work on url
    kLeave,    // nothing now: the range stays, no split, or a failed range waits for a later pass
    kNowhere,  // no mirror is left: a failed range ends the download, a repair cannot start
  };
  Verdict verdict = kLeave;
  std::string url;
  int switchReason = -1;  // the backup taken as the fallback: the BackupSwitchReason to record
  bool backup = false;    // url is the backup mirror
  bool retry = false;     // a retry on a mirror that only this work's failures marked
};

class MirrorChoice {
 public:
  MirrorChoice(std::vector<MirrorState> mirrors, const DownloadTuning& tuning);

  // The range with this index of the initial layout.
  Placement FirstRange(int index) const;
  // Range id failed on url with bytes left.
  Placement FailedRange(int id, const std::string& url, const RangeHistory& history) const;
  // A running range on url that has received nothing for silentMs, writtenShare of the file stored.
  Placement StalledRange(const std::string& url, uint32_t silentMs, double writtenShare,
                         const RangeHistory& history) const;
  // The new half of the largest running range (on url, bytesLeft left), offered when the range
  // on finishedUrl has succeeded.
  Placement SplitRange(const std::string& url, int64_t bytesLeft, const std::string& finishedUrl,
                       const RangeHistory& history) const;
  // A block repair, not from the mirrors in avoid while another one will do.
  Placement Repair(const std::vector<std::string>& avoid) const;

 private:
  const MirrorState* Find(const std::string& url) const;
  const MirrorState* Backup() const;
  const MirrorState* UsableBackup() const;
  // The fastest mirror that delivers, with a measured speed, other than excluded and outside avoid.
  const MirrorState* GetBestURL(const std::string* excluded, const std::vector<std::string>& avoid) const;
  // The fastest such mirror other than url; for repair work first one outside avoid, then the
  // backup outside it (with reason), and only then one as ever. kLeave when none.
  Placement OtherMirror(const std::string& url, const std::vector<std::string>& avoid, int reason) const;
  Placement GoTo(const MirrorState& mirror, int reason = -1) const;

  std::vector<MirrorState> mirrors_;
  DownloadTuning tuning_;
};
