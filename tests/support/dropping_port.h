// A loopback port whose host seems to drop every packet: a TCP socket on 127.0.0.1 that
// listens with a backlog of 0 and never accepts, its queue filled by a connection of its
// own. The kernel then drops every further connection request, so a client's connect
// hangs until its own time limit, as it does towards a host behind a dropping firewall.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DroppingPort {
 public:
  // Throws when the sockets cannot be made.
  DroppingPort();
  ~DroppingPort();
  DroppingPort(const DroppingPort&) = delete;
  DroppingPort& operator=(const DroppingPort&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string Host() const;

 private:
  int listener_ = -1;
  std::vector<int> fillers_;  // the connections that fill the queue
  uint16_t port_ = 0;
};
