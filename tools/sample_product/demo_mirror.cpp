// lumenix_demo_mirror --file PACKAGE --path /download/... PORT...
// Serves one package on 127.0.0.1 at each given port (ranged GET, HEAD, "flag.php") until
// SIGINT or SIGTERM, then prints what each port served. A port that is taken ends the
// program at once with an error naming it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_mirror.h"

int main(int argc, char** argv) {
  std::string file, path;
  std::vector<uint16_t> ports;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--file" || arg == "--path") && i + 1 < argc) {
      (arg == "--file" ? file : path) = argv[++i];
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos && arg.size() <= 5 &&
               std::stoul(arg) > 0 && std::stoul(arg) < 65536) {
      ports.push_back(static_cast<uint16_t>(std::stoul(arg)));
    } else {
      ports.clear();
      break;
    }
  }
  if (file.empty() || path.find("/download/") == std::string::npos || ports.empty()) {
    std::fprintf(stderr, "usage: lumenix_demo_mirror --file PACKAGE --path /download/NAME PORT...\n");
    return 2;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "lumenix_demo_mirror: cannot read %s\n", file.c_str());
    return 1;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any server thread starts

  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors;
  for (uint16_t port : ports) {
    try {
      mirrors.push_back(std::make_unique<testsupport::TestMirror>(content, path, port));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "lumenix_demo_mirror: cannot listen on 127.0.0.1:%u (%s); is another server using it?\n",
                   port, error.what());
      std::fflush(stderr);
      std::_Exit(1);  // the mirrors already started have threads that need no orderly end
    }
    std::printf("serving %s (%zu bytes) at %s\n", file.c_str(), content.size(), mirrors.back()->Url().c_str());
  }
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  for (const auto& mirror : mirrors) {
    std::printf("127.0.0.1:%u answered %zu requests, %zu of them GETs of the package\n", mirror->Port(),
                mirror->Requests().size(), mirror->CountFileGets());
  }
  std::fflush(stdout);
  return 0;
}
