// lumenix_stats_endpoint [--port N] [--https] [--reply JSON]
// Serves the statistics and user-information paths on 127.0.0.1 until SIGINT or SIGTERM,
// printing one line per request (method, target, form parts with their sizes).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "tests/support/stats_endpoint.h"

// Parses the options, then blocks the stop signals, then starts the endpoint and waits for one of
// those signals.
int main(int argc, char** argv) {
  unsigned port = 0;
  bool https = false;
  std::string reply = "{\"result\":{\"res\":true}}";
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value but comes last falls through to the usage message.
    if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      port = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    } else if (!std::strcmp(argv[i], "--https")) {
      https = true;
    } else if (!std::strcmp(argv[i], "--reply") && i + 1 < argc) {
      reply = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--port N] [--https] [--reply JSON]\n", argv[0]);
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads started after this inherit the blocked mask, so SIGINT and SIGTERM stay pending for
  // sigwait instead of ending the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any server thread starts

  std::mutex output;
  try {
    StatsEndpoint endpoint(https ? StatsEndpoint::Scheme::kHttps : StatsEndpoint::Scheme::kHttp,
                           static_cast<uint16_t>(port));
    endpoint.SetHandler([&](const RecordedRequest& request) {
      std::lock_guard<std::mutex> lock(output);
      std::printf("%s %s", request.method.c_str(), request.target.c_str());
      for (const RecordedPart& part : request.parts) {
        // Small plain fields print inline. Files and large fields print as a size, e.g. " [file:
        // 300 bytes, a.zip]".
        if (part.filename.empty() && part.data.size() <= 200) {
          std::printf(" [%s=%s]", part.name.c_str(), part.data.c_str());
        } else {
          std::printf(" [%s: %zu bytes%s%s]", part.name.c_str(), part.data.size(), part.filename.empty() ? "" : ", ",
                      part.filename.c_str());
        }
      }
      // The raw body is printed only when the request had no form parts.
      if (request.parts.empty() && !request.body.empty()) std::printf(" %s", request.body.c_str());
      std::printf("\n");
      // The flush lets a reader on a pipe see each line as soon as it is printed.
      std::fflush(stdout);
      if (request.Path() == "/api/user/info") {
        return ScriptedReply::Body("{\"cscode\":0,\"data\":{\"api_version\":1,\"user_info\":{\"token_id\":\"\",\"email\":\"\"}}}");
      }
      return ScriptedReply::Body(reply);
    });
    std::printf("listening on %s\n", endpoint.BaseUrl().c_str());
    std::fflush(stdout);
    int received = 0;
    // Waits here until one of the blocked signals arrives. Leaving the try block then destroys the
    // endpoint.
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumenix_stats_endpoint: %s\n", error.what());
    return 1;
  }
  return 0;
}
