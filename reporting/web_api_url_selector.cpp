/*
 * Flattens a region-to-URL map into an indexed list whose entries only change from available to
 * failed. Next recomputes its answer from that list and never changes it, so callers must call
 * MarkFailed with the returned index to move on.
 */
#include "reporting/web_api_url_selector.h"

WebApiUrlSelector::WebApiUrlSelector(const std::map<std::string, std::string>& urls, std::string preferredRegion)
    : preferred_(std::move(preferredRegion)) {
  for (const auto& [region, url] : urls) entries_.push_back(Entry{region, url, true});
}

int WebApiUrlSelector::Next() const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // A map holds each region once, so at most one entry can match the preferred region.
    if (entries_[i].available && entries_[i].region == preferred_) return static_cast<int>(i);
  }
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].available) return static_cast<int>(i);
  }
  return -1;
}

std::string WebApiUrlSelector::GetUrl(int index) const {
  // Negative and too-large indices both give an empty URL rather than touching the vector.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return "";
  return entries_[static_cast<size_t>(index)].url;
}

void WebApiUrlSelector::MarkFailed(int index) {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return;
  entries_[static_cast<size_t>(index)].available = false;
}
