// The regional endpoints of the web API and the order in which they are tried: the
// preferred region first, then the others that have not failed, in region-name order.
#pragma once

#include <map>
#include <string>
#include <vector>

class WebApiUrlSelector {
 public:
  struct Entry {
    std::string region;
    std::string url;
    bool available = true;
  };

  // Entries in the map's key order, each available.
  WebApiUrlSelector(const std::map<std::string, std::string>& urls, std::string preferredRegion);

  // The preferred region when still available, else the first available entry; -1 when none.
  int Next() const;
  // The entry's url; empty for an index out of range.
  std::string GetUrl(int index) const;
  // The entry stays unavailable for the selector's life (out of range: ignored).
  void MarkFailed(int index);

  void SetIndex(std::string index) { index_ = std::move(index); }
  const std::string& GetIndex() const { return index_; }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::string preferred_;
  std::string index_;
};
