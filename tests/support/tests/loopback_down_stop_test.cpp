// The loopback servers stop on a machine whose loopback is down (a network namespace of its
// own, as `unshare -rn` makes): they bind there, but nothing can connect to them, themselves
// included, so a stop must not depend on reaching its own port.
#include <errno.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/stats_endpoint.h"
#include "tests/support/test_mirror.h"
#include "tests/support/watchdog.h"

namespace {

// What the child tells the test, by its exit code.
constexpr int kStopped = 0;
constexpr int kNoNamespace = 10;  // the machine cannot make a network namespace
constexpr int kLoopbackUp = 11;   // a connection reached the server: nothing to show
constexpr int kThrew = 12;

bool Connects(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0;
  close(fd);
  return connected;
}

// Starts a server, hands back how to stop it, and answers its port.
using Start = std::function<uint16_t(std::function<void()>& stop)>;

// Runs in a child in a network namespace of its own: starts the server (which answers its
// port), checks that the port cannot be reached, and stops it. The child's watchdog ends it
// with code 3 when the stop does not return.
int StopInChild(const Start& start, std::string* why) {
  int report[2];
  if (pipe(report) != 0) {
    *why = std::strerror(errno);
    return -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    // As root a network namespace alone; as another user inside a user namespace of its own.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      const std::string text = std::string("no network namespace can be made here: ") + std::strerror(errno);
      (void)!write(report[1], text.data(), text.size());
      _exit(kNoNamespace);
    }
    try {
      std::function<void()> stop;
      const uint16_t port = start(stop);
      if (Connects(port)) _exit(kLoopbackUp);
      Watchdog watchdog(30, "the server's stop did not return with the loopback down");
      stop();
    } catch (const std::exception& error) {
      (void)!write(report[1], error.what(), std::strlen(error.what()));
      _exit(kThrew);
    }
    _exit(kStopped);
  }
  close(report[1]);
  char buffer[512];
  ssize_t got;
  while ((got = read(report[0], buffer, sizeof(buffer))) > 0) why->append(buffer, static_cast<size_t>(got));
  close(report[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Server {
  const char* name;
  Start start;
};

TEST(LoopbackServers, StopWhenTheLoopbackIsDown) {
  const std::vector<Server> servers = {
      {"statistics endpoint (HTTP)",
       [](std::function<void()>& stop) {
         auto* endpoint = new StatsEndpoint(StatsEndpoint::Scheme::kHttp);
         stop = [endpoint] { delete endpoint; };
         return endpoint->port();
       }},
      {"statistics endpoint (HTTPS)",
       [](std::function<void()>& stop) {
         auto* endpoint = new StatsEndpoint(StatsEndpoint::Scheme::kHttps);
         stop = [endpoint] { delete endpoint; };
         return endpoint->port();
       }},
      {"test mirror",
       [](std::function<void()>& stop) {
         auto* mirror = new testsupport::TestMirror("data", "/download/a.bin");
         stop = [mirror] { delete mirror; };
         return mirror->Port();
       }},
  };
  for (const Server& server : servers) {
    SCOPED_TRACE(server.name);
    std::string why;
    const int result = StopInChild(server.start, &why);
    if (result == kNoNamespace) GTEST_SKIP() << why;
    EXPECT_NE(result, kLoopbackUp) << "the loopback was up in the new namespace";
    EXPECT_EQ(result, kStopped) << "the child ended with " << result << (why.empty() ? "" : ": ") << why;
  }
}

}  // namespace
