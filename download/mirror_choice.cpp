#include "download/mirror_choice.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "download/download_types.h"

namespace {

bool Contains(const std::vector<std::string>& urls, const std::string& url) {
  return std::find(urls.begin(), urls.end(), url) != urls.end();
}

// A mirror that failed, or was left for its silence, and has not delivered since takes new work
// only as a try, with a pause; one that refused the file takes none.
bool Delivers(const MirrorState& mirror) { return !mirror.failed && !mirror.out; }

Placement Nowhere() {
  Placement to;
  to.verdict = Placement::kNowhere;
  return to;
}

}  // namespace

MirrorChoice::MirrorChoice(std::vector<MirrorState> mirrors, const DownloadTuning& tuning, bool lastRound)
    : mirrors_(std::move(mirrors)), tuning_(tuning), lastRound_(lastRound) {}

const MirrorState* MirrorChoice::Find(const std::string& url) const {
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.url == url) return &mirror;
  }
  return nullptr;
}

const MirrorState* MirrorChoice::Backup() const {
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.backup) return &mirror;
  }
  return nullptr;
}

const MirrorState* MirrorChoice::UsableBackup() const {
  const MirrorState* backup = Backup();
  return backup != nullptr && Delivers(*backup) ? backup : nullptr;
}

bool MirrorChoice::AllOut() const {
  for (const MirrorState& mirror : mirrors_) {
    if (!mirror.out) return false;
  }
  return true;
}

const MirrorState* MirrorChoice::NextToTry(const std::vector<std::string>& avoid, bool restingToo,
                                          bool backupFirst) const {
  const MirrorState* next = nullptr;
  // Lower ranks first; the earlier in the list wins a tie.
  const auto rank = [&](const MirrorState& mirror) {
    const int64_t ago = mirror.deliveredAgoMs < 0 ? INT64_MAX : mirror.deliveredAgoMs;  // never: last
    return std::make_tuple(Contains(avoid, mirror.url), backupFirst && !mirror.backup, ago, mirror.failed);
  };
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.out) continue;
    if (!restingToo && (lastRound_ ? !mirror.lastTryDue : mirror.resting)) continue;
    if (next == nullptr || rank(mirror) < rank(*next)) next = &mirror;
  }
  return next;
}

const MirrorState* MirrorChoice::Probe(const std::string& url, const std::vector<std::string>& avoid) const {
  const MirrorState* probe = nullptr;
  const auto ago = [](const MirrorState& mirror) {
    return mirror.deliveredAgoMs < 0 ? INT64_MAX : mirror.deliveredAgoMs;  // never: last
  };
  for (const MirrorState& mirror : mirrors_) {
    if (!mirror.failed || mirror.out || mirror.resting || mirror.backup) continue;
    if (mirror.url == url || Contains(avoid, mirror.url)) continue;
    if (probe == nullptr || ago(mirror) < ago(*probe)) probe = &mirror;
  }
  return probe;
}

const MirrorState* MirrorChoice::ProbeForHalf(const std::string& url, const std::vector<std::string>& avoid,
                                               bool lastRange) const {
  const MirrorState* own = Find(url);
  if (lastRange || own == nullptr || !Delivers(*own)) return nullptr;
  return Probe(url, avoid);
}

const MirrorState* MirrorChoice::GetBestURL(const std::string* excluded, const std::vector<std::string>& avoid) const {
  const MirrorState* best = nullptr;
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.speed == 0 || !Delivers(mirror)) continue;
    if (excluded != nullptr && mirror.url == *excluded) continue;
    if (Contains(avoid, mirror.url)) continue;
    if (best == nullptr || mirror.speed > best->speed ||
        (mirror.speed == best->speed && mirror.speedRange < best->speedRange)) {
      best = &mirror;
    }
  }
  return best;
}

Placement MirrorChoice::GoTo(const MirrorState& mirror, int reason) const {
  Placement to;
  to.verdict = Placement::kGo;
  to.url = mirror.url;
  to.backup = mirror.backup;
  if (mirror.backup) to.switchReason = reason;
  return to;
}

Placement MirrorChoice::Try(const MirrorState& mirror) const {
  Placement to = GoTo(mirror);
  to.retry = true;
  return to;
}

Placement MirrorChoice::OtherMirror(const std::string& url, const std::vector<std::string>& avoid, int reason) const {
  if (!avoid.empty()) {
    if (const MirrorState* best = GetBestURL(&url, avoid)) return GoTo(*best);
    const MirrorState* backup = UsableBackup();
    if (backup != nullptr && backup->url != url && !Contains(avoid, backup->url)) return GoTo(*backup, reason);
  }
  if (const MirrorState* best = GetBestURL(&url, {})) return GoTo(*best);
  return {};
}

Placement MirrorChoice::FirstRange(int index) const {
  std::vector<const MirrorState*> used;
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.used) used.push_back(&mirror);
  }
  if (used.empty() || index < 0) return Nowhere();
  return GoTo(*used[static_cast<size_t>(index) % used.size()]);
}

Placement MirrorChoice::FailedRange(const std::string& url, const RangeHistory& history) const {
  // The fastest other mirror that delivers, else the backup while it delivers, else the range's
  // own mirror when it delivered since.
  Placement to = OtherMirror(url, history.avoid, kSwitchFailed);
  const MirrorState* backup = Backup();
  if (to.verdict != Placement::kGo && backup != nullptr && backup->url != url && Delivers(*backup)) {
    to = GoTo(*backup, kSwitchFailed);
  }
  const MirrorState* own = Find(url);
  if (to.verdict != Placement::kGo && own != nullptr && Delivers(*own)) to = GoTo(*own);
  // A failed range that has a mirror that delivers goes there, never to a try: a try on a
  // mirror that may hang would hold the range for a low-speed time, and the last range of a
  // download could go from one hung mirror to the next until the clock ends the download.
  // Mirrors that failed get their tries as the halves of splits.
  if (to.verdict == Placement::kGo) return to;
  if (AllOut()) return Nowhere();

  // None delivers: a failure may be passing, and only the outage clock says it is not. The work
  // is tried on the mirrors in turn, the one that delivered last first, each resting between
  // its tries; while all of them rest, it waits. Once the clock has run out, each mirror that
  // is not out gets its last try, resting or not, and the others take no more.
  const MirrorState* next = NextToTry(history.avoid, false, false);
  if (next == nullptr) return {};
  Placement retry = GoTo(*next, next->url == url ? -1 : kSwitchFailed);
  retry.retry = true;
  return retry;
}

Placement MirrorChoice::StalledRange(const std::string& url, uint32_t silentMs, double writtenShare,
                                     const RangeHistory& history) const {
  // Near the end a silent range is left alone; ranges on the backup are never moved.
  if (writtenShare > tuning_.stallOffAbove) return {};
  const MirrorState* own = Find(url);
  if (own != nullptr && own->backup) return {};
  if (silentMs < tuning_.stallMs) return {};
  Placement to = OtherMirror(url, history.avoid, kSwitchStalled);
  if (to.verdict == Placement::kGo) return to;
  if (const MirrorState* backup = UsableBackup()) return GoTo(*backup, kSwitchStalled);
  return {};
}

Placement MirrorChoice::SplitRange(const std::string& url, int64_t bytesLeft, const std::string& finishedUrl,
                                   const RangeHistory& history, bool lastRange) const {
  if (bytesLeft < tuning_.minSplitBytes) return {};
  // Only a delivery clears a mirror's mark, and a delivery takes work: a mirror that failed and
  // has rested takes the half as a try first, so one that came back is used again.
  if (const MirrorState* probe = ProbeForHalf(url, history.avoid, lastRange)) return Try(*probe);
  Placement to = OtherMirror(url, history.avoid, kSwitchSplit);
  if (to.verdict == Placement::kGo) return to;
  if (const MirrorState* backup = UsableBackup()) return GoTo(*backup, kSwitchSplit);
  // Without another mirror the half goes where the finished range ran, unless it failed since.
  const MirrorState* finished = Find(finishedUrl);
  if (finished == nullptr) {
    MirrorState unknown;
    unknown.url = finishedUrl;
    return GoTo(unknown);
  }
  if (Delivers(*finished)) return GoTo(*finished);
  return {};
}

Placement MirrorChoice::ProbeHalf(const std::string& url, int64_t bytesLeft, const RangeHistory& history,
                                  bool lastRange) const {
  if (bytesLeft < tuning_.minSplitBytes) return {};
  if (const MirrorState* probe = ProbeForHalf(url, history.avoid, lastRange)) return Try(*probe);
  return {};
}

Placement MirrorChoice::Repair(const std::vector<std::string>& avoid) const {
  if (const MirrorState* best = GetBestURL(nullptr, avoid)) return GoTo(*best);
  if (!avoid.empty()) {
    const MirrorState* backup = UsableBackup();
    if (backup != nullptr && !Contains(avoid, backup->url)) return GoTo(*backup, kSwitchRepair);
    if (const MirrorState* best = GetBestURL(nullptr, {})) return GoTo(*best);
  }
  // None delivers. A repair has no pass to wait for: it is tried at once, the backup first.
  const MirrorState* next = NextToTry(avoid, true, true);
  if (next == nullptr) return Nowhere();
  Placement retry = GoTo(*next, kSwitchRepair);
  retry.retry = !Delivers(*next);
  return retry;
}
