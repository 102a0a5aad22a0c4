#include "tests/support/dropping_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

DroppingPort::DroppingPort() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 0) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("the dropping port cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // A backlog of 0 holds one finished connection: this one completes, and the queue is full
  // from then on. The second is there in case the kernel holds one more; its request is
  // dropped like any other and it keeps trying in the background.
  for (int i = 0; i < 2; ++i) {
    const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (i == 0 ? 0 : SOCK_NONBLOCK), 0);
    if (filler < 0) continue;
    fillers_.push_back(filler);
    const sockaddr_in target = Loopback(port_);
    if (connect(filler, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0 && i == 0) {
      throw std::runtime_error("the dropping port's queue cannot be filled");
    }
  }
}

DroppingPort::~DroppingPort() {
  for (int filler : fillers_) close(filler);
  if (listener_ >= 0) close(listener_);
}

std::string DroppingPort::Host() const { return "127.0.0.1:" + std::to_string(port_); }
