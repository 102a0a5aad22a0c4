// The installer of the install benchmark: the demo installer (loopback statistics endpoint,
// pages to open recorded in a file) whose download manifests come from files at run time, so
// one build serves any package. bench/install/run.py starts it.
//   LUMENIX_BENCH_MANIFEST   the manifest file, served as both 501 and 502
//   LUMENIX_BENCH_COUNTDOWN_MS  one countdown second, in milliseconds (default 1000)
//   LUMENIX_DEMO_PAGES       the record of the pages the installer asks to open
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/resources.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/program_entry.h"
#include "tools/sample_product/demo_environment.h"

#ifndef LUMENIX_DEMO_STATS_PORT
#error "the build gives the statistics endpoint's port"
#endif
#define LUMENIX_TEXT(x) #x
#define LUMENIX_VALUE_TEXT(x) LUMENIX_TEXT(x)

int main(int argc, char** argv) {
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
  const char* pages = std::getenv("LUMENIX_DEMO_PAGES");
  UseDemoEnvironment("127.0.0.1:" LUMENIX_VALUE_TEXT(LUMENIX_DEMO_STATS_PORT), pages ? pages : "");
  EndSetupProcess(RunSetupProgram(argc, argv));
}
