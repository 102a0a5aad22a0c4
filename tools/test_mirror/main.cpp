// Serves one file on a fixed loopback port, as a download mirror does:
//   lumenix_test_mirror [--throttle BYTES_PER_SECOND] PORT FILE [URL_PATH] [FLAG_BODY]
// URL_PATH defaults to "/download/" + the file's name; "flag.php" answers FLAG_BODY ("1\n");
// --throttle limits every connection to that rate. Runs until interrupted.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_mirror.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
}  // namespace

int main(int argc, char** argv) {
  const char* program = argv[0];
  long long throttle = 0;
  if (argc > 2 && std::string(argv[1]) == "--throttle") {
    char* end = nullptr;
    throttle = std::strtoll(argv[2], &end, 10);
    if (!end || *end || throttle <= 0) {
      std::fprintf(stderr, "%s: --throttle needs a number of bytes per second above 0\n", program);
      return 2;
    }
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--throttle BYTES_PER_SECOND] PORT FILE [URL_PATH] [FLAG_BODY]\n", program);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  std::ifstream in(argv[2], std::ios::binary);
  if (!in || port <= 0 || port > 65535) {
    std::fprintf(stderr, "cannot serve %s on port %s\n", argv[2], argv[1]);
    return 2;
  }
  std::stringstream data;
  data << in.rdbuf();
  std::string name = argv[2];
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string path = argc > 3 ? argv[3] : "/download/" + name;
  try {
    testsupport::TestMirror mirror(data.str(), path, static_cast<uint16_t>(port));
    if (argc > 4) mirror.SetFlagBody(argv[4]);
    if (throttle > 0) {
      testsupport::MirrorFaults faults;
      faults.throttleBytesPerSec = throttle;
      mirror.SetFaults(faults);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("serving %s\n", mirror.Url().c_str());
    std::fflush(stdout);
    while (!g_stop) pause();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "port %d is taken or cannot be opened: %s\n", port, e.what());
    return 1;
  }
  return 0;
}
