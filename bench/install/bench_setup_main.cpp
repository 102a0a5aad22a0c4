// The installer of the install benchmark: the demo installer (loopback statistics endpoint,
// pages to open recorded in a file) whose download manifests come from files at run time, so
// one build serves any package. bench/install/run.py starts it.
//   LUMENIX_BENCH_MANIFEST   the manifest file, served as both 501 and 502
//   LUMENIX_BENCH_COUNTDOWN_MS  one countdown second, in milliseconds (default 1000)
//   LUMENIX_DEMO_PAGES       the record of the pages the installer asks to open
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/resources.h"
#include "platform/shell.h"
#include "reporting/web_api_hosts.h"
#include "setup/program_entry.h"
#include "setup/dialog/setup_dlg.h"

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

  if (const char* path = std::getenv("LUMENIX_BENCH_MANIFEST"); path && *path) {
    std::ifstream in(path, std::ios::binary);
    const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::OverrideResource("xml", 501, manifest);
    platform::OverrideResource("xml", 502, manifest);
  }
  if (const char* ms = std::getenv("LUMENIX_BENCH_COUNTDOWN_MS"); ms && *ms) {
    SetupDlgTuning tuning = GetSetupDlgTuning();
    tuning.countdownTickMs = std::atoi(ms);
    SetSetupDlgTuning(tuning);
  }
  std::string pages;
  if (const char* file = std::getenv("LUMENIX_DEMO_PAGES"); file && *file) pages = file;
  platform::SetUrlOpener([pages](const std::string& url) {
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    std::ofstream out(pages.empty() ? "/dev/null" : pages, std::ios::app);
    out << url << '\n';
    return static_cast<bool>(out);
  });
  EndSetupProcess(RunSetupProgram(argc, argv));
}
