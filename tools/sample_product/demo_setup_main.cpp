// The demo installer: the setup program with its web clients pointed at the loopback
// statistics endpoint, and the pages it asks to open recorded in a file instead of
// starting a browser. Its compiled-in manifests name the loopback mirrors.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/shell.h"
#include "reporting/web_api_hosts.h"
#include "setup/program_entry.h"

#ifndef LUMENIX_DEMO_STATS_PORT
#error "the build gives the statistics endpoint's port"
#endif
#define LUMENIX_TEXT(x) #x
#define LUMENIX_VALUE_TEXT(x) LUMENIX_TEXT(x)

int main(int argc, char** argv) {
  const std::string endpoint = "127.0.0.1:" LUMENIX_VALUE_TEXT(LUMENIX_DEMO_STATS_PORT);
  WebApiHosts hosts;
  hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = endpoint;
  SetWebApiHosts(hosts);

  // LUMENIX_DEMO_PAGES names the record; by default it lies in HOME.
  std::string pages;
  if (const char* file = std::getenv("LUMENIX_DEMO_PAGES"); file && *file) {
    pages = file;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    pages = std::string(home) + "/opened-pages.txt";
  }
  platform::SetUrlOpener([pages](const std::string& url) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(pages, std::ios::app);
    out << url << '\n';
    return static_cast<bool>(out);
  });
  EndSetupProcess(RunSetupProgram(argc, argv));
}
