#include "download/mirror_choice.h"

#include <algorithm>
#include <utility>

#include "download/download_types.h"

namespace {

bool Contains(const std::vector<std::string>& urls, const std::string& url) {
  return std::find(urls.begin(), urls.end(), url) != urls.end();
}

// A mirror that failed, or was left for its silence, and has not delivered since takes no new
// work of its own accord.
bool Delivers(const MirrorState& mirror) { return mirror.mark.kind == FailureMark::kNone; }

Placement Nowhere() {
  Placement to;
  to.verdict = Placement::kNowhere;
  return to;
}

}  // namespace

MirrorChoice::MirrorChoice(std::vector<MirrorState> mirrors, const DownloadTuning& tuning)
    : mirrors_(std::move(mirrors)), tuning_(tuning) {}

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

Placement MirrorChoice::FailedRange(int id, const std::string& url, const RangeHistory& history) const {
  // The fastest other mirror that delivers, else the backup while it delivers.
  Placement to = OtherMirror(url, history.avoid, kSwitchFailed);
  if (to.verdict == Placement::kGo) return to;
  const MirrorState* backup = Backup();
  if (backup != nullptr && backup->url != url && Delivers(*backup)) return GoTo(*backup, kSwitchFailed);

  // Nowhere else to go: a failure may have been passing. The work goes back to a mirror that
  // nothing but its own failures marked, the live mirrors before the backup: once, and again
  // each time that mirror has delivered since the work last failed. A mirror that fails it
  // again without delivering in between is down, and an outage ends the download.
  const auto markedByThisWork = [&](const MirrorState& mirror) {
    return mirror.mark.kind == FailureMark::kOneRange &&
           (mirror.mark.range == id || std::find(history.failedRanges.begin(), history.failedRanges.end(),
                                                 mirror.mark.range) != history.failedRanges.end());
  };
  const auto mayRetryOn = [&](const MirrorState& mirror) {
    return !history.retried || (history.failure > 0 && mirror.delivered >= history.failure);
  };
  const MirrorState* own = Find(url);
  const auto retryOn = [&](const MirrorState& mirror) {
    Placement retry = GoTo(mirror, mirror.url == url ? -1 : kSwitchFailed);
    retry.retry = true;
    return retry;
  };
  if (own != nullptr && !own->backup && (Delivers(*own) || markedByThisWork(*own)) && mayRetryOn(*own)) {
    return retryOn(*own);
  }
  for (const MirrorState& mirror : mirrors_) {
    if (!mirror.backup && mirror.url != url && markedByThisWork(mirror) && mayRetryOn(mirror)) return retryOn(mirror);
  }
  // While a mirror still runs ranges, whatever its marks, their outcome decides: one that
  // delivers makes its mirror a place for this work again.
  for (const MirrorState& mirror : mirrors_) {
    if (mirror.runningRanges > 0) return {};
  }
  // Last, the backup, when only this work's failures marked it, or it delivered since.
  if (backup != nullptr && (markedByThisWork(*backup) || (backup->url == url && Delivers(*backup))) &&
      mayRetryOn(*backup)) {
    return retryOn(*backup);
  }
  return Nowhere();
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
                                   const RangeHistory& history) const {
  if (bytesLeft < tuning_.minSplitBytes) return {};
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

Placement MirrorChoice::Repair(const std::vector<std::string>& avoid) const {
  if (const MirrorState* best = GetBestURL(nullptr, avoid)) return GoTo(*best);
  if (!avoid.empty()) {
    const MirrorState* backup = UsableBackup();
    if (backup != nullptr && !Contains(avoid, backup->url)) return GoTo(*backup, kSwitchRepair);
    if (const MirrorState* best = GetBestURL(nullptr, {})) return GoTo(*best);
  }
  // A repair has no earlier failure to retry: the backup, whatever its state, is the last resort.
  if (const MirrorState* backup = Backup()) return GoTo(*backup, kSwitchRepair);
  return Nowhere();
}
