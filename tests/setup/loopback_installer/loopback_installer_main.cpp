// The installer as the tests run it whole, in a process of its own: the product's program
// with its download manifests read from a file and its web clients pointed at the tests'
// loopback statistics endpoint, so that it runs against servers on free ports.
//   LUMENIX_TEST_MANIFEST      the manifest file, served as both 501 and 502
//   LUMENIX_TEST_STATS         the statistics endpoint, "127.0.0.1:PORT"
//   LUMENIX_TEST_COUNTDOWN_MS  one countdown second, in milliseconds (default 1000)
//   LUMENIX_DEMO_PAGES         the record of the pages the installer asks to open
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/resources.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/program_entry.h"
#include "tools/sample_product/demo_environment.h"

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string path = Variable("LUMENIX_TEST_MANIFEST"); !path.empty()) {
    std::ifstream in(path, std::ios::binary);
    const std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::OverrideResource("xml", 501, manifest);
    platform::OverrideResource("xml", 502, manifest);
  }
  if (const std::string ms = Variable("LUMENIX_TEST_COUNTDOWN_MS"); !ms.empty()) {
    SetupDlgTuning tuning = GetSetupDlgTuning();
    tuning.countdownTickMs = std::atoi(ms.c_str());
    SetSetupDlgTuning(tuning);
  }
  UseDemoEnvironment(Variable("LUMENIX_TEST_STATS"), Variable("LUMENIX_DEMO_PAGES"));
  EndSetupProcess(RunSetupProgram(argc, argv));
}
