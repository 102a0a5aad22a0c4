// The echo request layout, the reply parser and a real ping of loopback.
#include <gtest/gtest.h>

#include <cstring>

#include "download/mirror_probe.h"
#include "platform/icmp.h"
#include "tests/support/test_mirror.h"

namespace {

// An IP header of ihl words (TTL at byte 8) followed by an echo reply.
std::vector<uint8_t> Reply(int ihl, uint8_t type, uint16_t id, uint16_t seq, uint32_t sent, size_t payload = 32) {
  std::vector<uint8_t> data(static_cast<size_t>(ihl) * 4 + 12 + payload, 0);
  data[0] = static_cast<uint8_t>(0x40 | ihl);
  data[8] = 64;
  uint8_t* icmp = data.data() + ihl * 4;
  icmp[0] = type;
  std::memcpy(icmp + 4, &id, 2);
  std::memcpy(icmp + 6, &seq, 2);
  std::memcpy(icmp + 8, &sent, 4);
  return data;
}

}  // namespace

TEST(IcmpPacket, ChecksumFollowsRfc1071) {
  // The example of RFC 1071 section 3: the one's complement sum is 0xddf2.
  const uint8_t words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  const uint16_t sum = platform::IcmpChecksum(words, sizeof words);
  uint8_t bytes[2];
  std::memcpy(bytes, &sum, 2);
  EXPECT_EQ(bytes[0], static_cast<uint8_t>(~0xdd));
  EXPECT_EQ(bytes[1], static_cast<uint8_t>(~0xf2));
  // An odd length pads with a zero byte.
  const uint8_t odd[] = {0x01};
  const uint16_t oddSum = platform::IcmpChecksum(odd, 1);
  std::memcpy(bytes, &oddSum, 2);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[1], 0xFF);
}

TEST(IcmpPacket, EchoRequestLayout) {
  uint8_t packet[platform::kIcmpEchoSize];
  platform::BuildEchoRequest(packet, 0x1234, 7, 0xAABBCCDD);
  EXPECT_EQ(packet[0], 8);
  EXPECT_EQ(packet[1], 0);
  uint16_t id, seq;
  uint32_t sent;
  std::memcpy(&id, packet + 4, 2);
  std::memcpy(&seq, packet + 6, 2);
  std::memcpy(&sent, packet + 8, 4);
  EXPECT_EQ(id, 0x1234);
  EXPECT_EQ(seq, 7);
  EXPECT_EQ(sent, 0xAABBCCDDu);
  for (size_t i = 12; i < sizeof packet; ++i) EXPECT_EQ(packet[i], 0) << i;
  // A packet with its checksum in place sums to zero.
  EXPECT_EQ(platform::IcmpChecksum(packet, sizeof packet), 0);
}

TEST(IcmpPacket, ReplyParserTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool withIp;
    bool checkId;
    bool ok;
  };
  std::vector<uint8_t> bare(12 + 32, 0);  // datagram form: no IP header, kernel-chosen identifier
  const uint16_t otherId = 999, seq = 5;
  std::memcpy(bare.data() + 4, &otherId, 2);
  std::memcpy(bare.data() + 6, &seq, 2);
  const uint32_t sent = 1000;
  std::memcpy(bare.data() + 8, &sent, 4);
  const std::vector<uint8_t> full = Reply(5, 0, 42, 5, 1000);
  const std::vector<uint8_t> truncated(full.begin(), full.begin() + 25);
  const Case cases[] = {
      {"ihl 5", Reply(5, 0, 42, 5, 1000), true, true, true},
      {"ihl 6 (options)", Reply(6, 0, 42, 5, 1000), true, true, true},
      {"wrong identifier", Reply(5, 0, 43, 5, 1000), true, true, false},
      {"wrong type", Reply(5, 8, 42, 5, 1000), true, true, false},
      {"wrong sequence", Reply(5, 0, 42, 6, 1000), true, true, false},
      {"truncated", truncated, true, true, false},
      {"datagram form", bare, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::IcmpReply reply;
    EXPECT_EQ(platform::ParseEchoReply(c.data.data(), c.data.size(), c.withIp, c.checkId, 42, 5, 1025, &reply), c.ok);
    if (c.ok) {
      EXPECT_EQ(reply.sequence, 5);
      EXPECT_EQ(reply.roundTripMs, 25u);
      EXPECT_EQ(reply.dataBytes, 32u);
      EXPECT_EQ(reply.ttl, c.withIp ? 64u : 0u);
    }
  }
}

TEST(IcmpPing, LoopbackAnswersInEveryModeThatOpens) {
  testsupport::TestMirror mirror("x");
  int tried = 0;
  for (platform::PingMode mode : {platform::PingMode::kRaw, platform::PingMode::kDatagram,
                                  platform::PingMode::kTcpConnect}) {
    platform::IcmpPinger pinger(mode);
    if (!pinger.IsReady()) continue;
    ++tried;
    platform::IcmpReply reply;
    EXPECT_TRUE(pinger.Ping("127.0.0.1", mirror.Port(), &reply, 2000)) << static_cast<int>(mode);
    EXPECT_LT(reply.roundTripMs, 2000u);
    EXPECT_FALSE(pinger.Ping("not-an-address", mirror.Port(), &reply, 100));
  }
  EXPECT_GE(tried, 1);  // the connect form always opens
  platform::IcmpPinger best;
  EXPECT_TRUE(best.IsReady());
  // The default probes strip the port for ping and use it for the connect form.
  MirrorProbes probes = MakeCurlProbes(DownloadTuning(), ProxyCfg());
  uint32_t ms = 12345;
  EXPECT_TRUE(PingHost(mirror.Url(), &ms, probes));
  EXPECT_LT(ms, 2000u);
  EXPECT_EQ(platform::ResolveHostToIp("localhost"), "127.0.0.1");
}
