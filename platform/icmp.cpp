/*
 * Measures round-trip time to an IPv4 host. IcmpPinger picks its transport at construction: a raw
 * ICMP socket, else an ICMP datagram socket, else timing a TCP connect. SendEcho puts the 32-bit
 * send time into a 44-byte echo request built by BuildEchoRequest. It then polls for a reply that
 * ParseEchoReply matches by sequence, and by identifier only on raw sockets, and turns that time
 * into the round trip. The sequence counter is process-wide, so concurrent pingers send distinct
 * sequences until it wraps.
 */
#include "platform/icmp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {
namespace {

// Shared by every pinger; incrementing past 65535 wraps to 0.
std::atomic<uint16_t> g_sequence{0};

// Plain memory copies with no byte swapping, so identifier and sequence go out in host order and
// are compared the same way on return.
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

}  // namespace

uint16_t IcmpChecksum(const uint8_t* data, size_t len) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < len; i += 2) sum += Get16(data + i);
  // An odd trailing byte is paired with a zero: 45 bytes sum 22 pairs, then {data[44], 0}.
  if (i < len) {
    uint8_t last[2] = {data[i], 0};
    sum += Get16(last);
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The loop above folds carries back in until none remain, so 0x1FFFE becomes 0xFFFF; the
  // complement is returned in memory order.
  return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t sendTimeMs) {
  // The checksum field at bytes 2-3 must be zero while the checksum is summed; the 32 trailing
  // payload bytes also stay zero.
  std::memset(out, 0, kIcmpEchoSize);
  out[0] = 8;  // echo request
  out[1] = 0;
  Put16(out + 4, identifier);
  Put16(out + 6, sequence);
  std::memcpy(out + 8, &sendTimeMs, 4);
  // Done last, so the sum covers the finished packet.
  Put16(out + 2, IcmpChecksum(out, kIcmpEchoSize));
}

bool ParseEchoReply(const uint8_t* data, size_t len, bool withIpHeader, bool checkIdentifier,
                    uint16_t identifier, uint16_t sequence, uint32_t nowMs, IcmpReply* reply) {
  if (data == nullptr || len == 0) return false;
  // The low nibble of the first IP byte counts 32-bit words: 5 gives a 20-byte header.
  size_t h = withIpHeader ? static_cast<size_t>(data[0] & 0x0F) * 4 : 0;
  if (withIpHeader && h < 20) return false;
  // Needs the 8-byte ICMP header plus the 4-byte send time; with a 20-byte IP header that is at
  // least 32 bytes.
  if (len < h + 12) return false;
  const uint8_t* icmp = data + h;
  if (icmp[0] != 0) return false;  // echo reply
  if (checkIdentifier && Get16(icmp + 4) != identifier) return false;
  if (Get16(icmp + 6) != sequence) return false;
  if (reply != nullptr) {
    uint32_t sent;
    std::memcpy(&sent, icmp + 8, 4);
    reply->sequence = sequence;
    // Unsigned subtraction survives the clock's wrap: sent 0xFFFFFFF0, now 0x10 gives 32 ms.
    reply->roundTripMs = nowMs - sent;
    reply->dataBytes = static_cast<uint32_t>(len - h - 12);
    // Byte 8 of the IP header is the TTL; datagram replies carry no IP header.
    reply->ttl = withIpHeader ? data[8] : 0;
  }
  return true;
}

IcmpPinger::IcmpPinger() {
  identifier_ = static_cast<uint16_t>(getpid() & 0xFFFF);
  // Open(kTcpConnect) always succeeds, so the default pinger always ends up ready.
  if (!Open(PingMode::kRaw) && !Open(PingMode::kDatagram)) Open(PingMode::kTcpConnect);
}

IcmpPinger::IcmpPinger(PingMode mode) {
  identifier_ = static_cast<uint16_t>(getpid() & 0xFFFF);
  // No fallback: a socket that fails to open leaves the pinger not ready.
  Open(mode);
}

IcmpPinger::~IcmpPinger() {
  if (socket_ >= 0) close(socket_);
}

bool IcmpPinger::Open(PingMode mode) {
  mode_ = mode;
  if (mode == PingMode::kTcpConnect) {
    ready_ = true;
    return true;
  }
  const int type = mode == PingMode::kRaw ? SOCK_RAW : SOCK_DGRAM;
  socket_ = socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP);
  ready_ = socket_ >= 0;
  return ready_;
}

uint32_t IcmpPinger::NowMs() {
  using namespace std::chrono;
  // Wraps about every 49.7 days; callers compare times by unsigned subtraction.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool IcmpPinger::Ping(const char* address, uint16_t port, IcmpReply* reply, uint32_t timeoutMs) {
  if (address == nullptr) return false;
  in_addr addr{};
  // Host names fail here; ResolveHostToIp turns them into dotted text first.
  if (inet_pton(AF_INET, address, &addr) != 1) return false;
  return SendEcho(addr.s_addr, port, reply, timeoutMs);
}

bool IcmpPinger::SendEcho(uint32_t addressNetOrder, uint16_t port, IcmpReply* reply, uint32_t timeoutMs) {
  if (!ready_) return false;
  if (mode_ == PingMode::kTcpConnect) return ConnectTime(addressNetOrder, port, reply, timeoutMs);
  const uint32_t t0 = NowMs();
  const uint16_t sequence = ++g_sequence;
  uint8_t packet[kIcmpEchoSize];
  BuildEchoRequest(packet, identifier_, sequence, t0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = addressNetOrder;
  if (sendto(socket_, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return false;
  // With no reply to fill, success means only that the request was sent.
  if (reply == nullptr) return true;
  for (;;) {
    pollfd pfd{socket_, POLLIN, 0};
    // Wakes every 100 ms so the timeout is checked even when nothing arrives; replies for other
    // sequences are read and dropped.
    if (poll(&pfd, 1, 100) > 0 && (pfd.revents & POLLIN)) {
      uint8_t buffer[256];
      const ssize_t got = recv(socket_, buffer, sizeof buffer, MSG_DONTWAIT);
      const uint32_t now = NowMs();
      if (got > 0 && ParseEchoReply(buffer, static_cast<size_t>(got), mode_ == PingMode::kRaw,
                                    mode_ == PingMode::kRaw, identifier_, sequence, now, reply)) {
        return true;
      }
    }
    // A timeout of 0 still gives one poll round before failing.
    if (NowMs() - t0 >= timeoutMs) return false;
  }
}

bool IcmpPinger::ConnectTime(uint32_t addressNetOrder, uint16_t port, IcmpReply* reply, uint32_t timeoutMs) {
  // Non-blocking, so connect returns at once and poll bounds the wait.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = addressNetOrder;
  to.sin_port = htons(port);
  const uint32_t t0 = NowMs();
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    pollfd pfd{fd, POLLOUT, 0};
    if (poll(&pfd, 1, static_cast<int>(timeoutMs)) > 0) {
      int error = 0;
      socklen_t size = sizeof error;
      ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
  }
  const uint32_t now = NowMs();
  close(fd);
  if (ok && reply != nullptr) {
    // Only the round trip means anything in this form.
    reply->sequence = 0;
    reply->roundTripMs = now - t0;
    reply->dataBytes = 0;
    reply->ttl = 0;
  }
  return ok;
}

std::string ResolveHostToIp(const std::string& host) {
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return {};
  char text[INET_ADDRSTRLEN] = {};
  const auto* addr = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  // Only the first address is used; its text is copied out before the list is freed.
  inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text);
  freeaddrinfo(result);
  return text;
}

}  // namespace platform
