// The hosts of the maker's web services that the web clients talk to. They default to the
// deployment values; tests and the demo point them at loopback endpoints before any client
// is made.
#pragma once

#include <string>

struct WebApiHosts {
  std::string enu;           // the international region of the web API
  std::string ger;           // the German region
  std::string jpn;           // the Japanese region
  std::string test;          // the web API's test host (every region in test mode)
  std::string userInfo;      // the user-profile API
  std::string userInfoTest;  // the user-profile API's test host

  static WebApiHosts Deployment();
};

// The hosts in use (a copy: safe while another thread replaces them).
WebApiHosts GetWebApiHosts();
void SetWebApiHosts(const WebApiHosts& hosts);
