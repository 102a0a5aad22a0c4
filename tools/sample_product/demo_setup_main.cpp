// The demo installer: the setup program with its web clients pointed at the loopback
// statistics endpoint, and the pages it asks to open recorded in a file instead of
// starting a browser. Its compiled-in manifests name the loopback mirrors.
#include <cstdlib>
#include <string>

#include "setup/program_entry.h"
#include "tools/sample_product/demo_environment.h"

#ifndef LUMENIX_DEMO_STATS_PORT
#error "the build gives the statistics endpoint's port"
#endif
#define LUMENIX_TEXT(x) #x
#define LUMENIX_VALUE_TEXT(x) LUMENIX_TEXT(x)

int main(int argc, char** argv) {
  // LUMENIX_DEMO_PAGES names the record; by default it lies in HOME.
  std::string pages;
  if (const char* file = std::getenv("LUMENIX_DEMO_PAGES"); file && *file) {
    pages = file;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    pages = std::string(home) + "/opened-pages.txt";
  }
  UseDemoEnvironment("127.0.0.1:" LUMENIX_VALUE_TEXT(LUMENIX_DEMO_STATS_PORT), pages);
  EndSetupProcess(RunSetupProgram(argc, argv));
}
