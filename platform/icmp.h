// ICMP echo (ping) for mirror ordering: a raw socket when permitted, else an ICMP
// datagram socket, else the TCP connect round trip to the mirror's port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

inline constexpr size_t kIcmpEchoSize = 44;  // 8-byte header, 4-byte send time, 32 zero bytes

struct IcmpReply {
  uint16_t sequence = 0;
  uint32_t roundTripMs = 0;
  uint32_t dataBytes = 0;
  uint32_t ttl = 0;
};

// RFC 1071 Internet checksum over len bytes (network byte order result in memory order).
uint16_t IcmpChecksum(const uint8_t* data, size_t len);

// Fills a 44-byte echo request: type 8, code 0, checksum, identifier, sequence, send time.
void BuildEchoRequest(uint8_t* out, uint16_t identifier, uint16_t sequence, uint32_t sendTimeMs);

// Checks a received buffer against the request and fills the reply. withIpHeader: the raw
// socket form, where the IP header comes first (its length from the first byte); without
// it (datagram socket) the kernel owns the identifier, so checkIdentifier is false there.
bool ParseEchoReply(const uint8_t* data, size_t len, bool withIpHeader, bool checkIdentifier,
                    uint16_t identifier, uint16_t sequence, uint32_t nowMs, IcmpReply* reply);

enum class PingMode { kRaw, kDatagram, kTcpConnect };

class IcmpPinger {
 public:
  // Opens the best socket the process may have; kTcpConnect when no ICMP socket opens.
  IcmpPinger();
  // Forces a mode (tests); a mode whose socket does not open is not ready.
  explicit IcmpPinger(PingMode mode);
  ~IcmpPinger();
  IcmpPinger(const IcmpPinger&) = delete;
  IcmpPinger& operator=(const IcmpPinger&) = delete;

  PingMode Mode() const { return mode_; }
  bool IsReady() const { return ready_; }

  // dotted IPv4 text; a host name does not convert and fails. port: the mirror's port,
  // used only by the TCP connect form.
  bool Ping(const char* address, uint16_t port, IcmpReply* reply, uint32_t timeoutMs);
  bool SendEcho(uint32_t addressNetOrder, uint16_t port, IcmpReply* reply, uint32_t timeoutMs);

  // A 32-bit millisecond clock.
  static uint32_t NowMs();

 private:
  bool Open(PingMode mode);
  bool ConnectTime(uint32_t addressNetOrder, uint16_t port, IcmpReply* reply, uint32_t timeoutMs);

  PingMode mode_ = PingMode::kTcpConnect;
  int socket_ = -1;
  uint16_t identifier_ = 0;
  bool ready_ = false;
};

// The first IPv4 address of a host name as dotted text, or empty.
std::string ResolveHostToIp(const std::string& host);

}  // namespace platform
