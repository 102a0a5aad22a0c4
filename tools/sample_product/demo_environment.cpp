/*
 * Points every web API host at one endpoint and swaps the URL opener for one that appends each URL
 * as a line to the pages file, or to /dev/null. A static mutex keeps concurrent appends apart; the
 * opener reports whether the write stream stayed good.
 */
#include "tools/sample_product/demo_environment.h"

#include <fstream>
#include <mutex>

#include "platform/shell.h"
#include "reporting/web_api_hosts.h"

void UseDemoEnvironment(const std::string& endpoint, const std::string& pages) {
  WebApiHosts hosts;
  hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = endpoint;
  SetWebApiHosts(hosts);
  platform::SetUrlOpener([pages](const std::string& url) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(pages.empty() ? "/dev/null" : pages, std::ios::app);
    out << url << '\n';
    return static_cast<bool>(out);
  });
}
