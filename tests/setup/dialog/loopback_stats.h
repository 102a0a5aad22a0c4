// Points the statistics and user-information hosts at a loopback endpoint while a dialog
// with the real statistics channel may send, and puts them back afterwards.
#pragma once

#include "reporting/web_api_hosts.h"
#include "tests/support/stats_endpoint.h"

class LoopbackStats {
 public:
  LoopbackStats() {
    WebApiHosts hosts;
    hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = endpoint_.Host();
    SetWebApiHosts(hosts);
  }
  ~LoopbackStats() { SetWebApiHosts(saved_); }
  LoopbackStats(const LoopbackStats&) = delete;
  LoopbackStats& operator=(const LoopbackStats&) = delete;

  StatsEndpoint& endpoint() { return endpoint_; }

 private:
  StatsEndpoint endpoint_{StatsEndpoint::Scheme::kHttps};
  WebApiHosts saved_ = GetWebApiHosts();
};
