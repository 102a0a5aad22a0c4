// Mirror probing and ordering behind fake probes: ping order, the backup rules, the
// capacity probe, the old-OS rule and the host text handed to ping and "flag.php".
#include <gtest/gtest.h>

#include <map>

#include "download/mirror_probe.h"
#include "platform/system.h"
#include "tests/download/testable_downloader.h"

namespace {

// The manifest's file size and every fake mirror's default HEAD size, so a mirror passes the size
// check unless a test changes it.
const int kSize = 5000;

// By default a mirror answers ping in 10 ms, reports the right size, and returns a capacity body
// that counts as not full.
struct FakeMirror {
  uint32_t ping = 10;
  bool answers = true;
  int64_t size = kSize;
  std::string flag = "1\n";
};

// Mirrors "http://10.0.0.N:8080/download/p.bin" keyed by N (never contacted: probes are fake).
class FakeNet {
 public:
  std::string Url(int n) const { return "http://10.0.0." + std::to_string(n) + ":8080/download/p.bin"; }
  // The lambdas capture this FakeNet object, so reassigning net with net = FakeNet() keeps probes
  // already taken valid while giving them fresh state.
  MirrorProbes Probes() {
    MirrorProbes probes;
    // Records each ping as "address|port" and answers only for a listed mirror whose answers flag
    // is set.
    probes.echo = [this](const std::string& address, uint16_t port, uint32_t* ms) {
      echoes.push_back(address + "|" + std::to_string(port));
      for (auto& [n, m] : mirrors) {
        if (address == "10.0.0." + std::to_string(n) && m.answers) {
          *ms = m.ping;
          return true;
        }
      }
      return false;
    };
    // Answers -1 for any URL that is neither a listed mirror nor the backup.
    probes.remoteSize = [this](const std::string& url) -> int64_t {
      for (auto& [n, m] : mirrors) {
        if (url == Url(n)) return m.size;
      }
      if (url == backupUrl) return backupSize;
      return -1;
    };
    // Matches on the host, port and path only, so a mirror answers its flag on either scheme.
    // Every request is recorded, and unknown hosts get "error".
    probes.getText = [this](const std::string& url) -> std::string {
      flagRequests.push_back(url);
      for (auto& [n, m] : mirrors) {
        if (url.find("10.0.0." + std::to_string(n) + ":8080/flag.php") != std::string::npos) return m.flag;
      }
      return "error";
    };
    return probes;
  }
  std::map<int, FakeMirror> mirrors;
  std::string backupUrl = "http://backup.cdn.test/download/p.bin";
  int64_t backupSize = kSize;
  std::vector<std::string> echoes;
  std::vector<std::string> flagRequests;
};

class CheckDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetBackupMarkers({"backup.cdn.test"}, "backup.cdn.test"); }
  // Backup markers and the OS version are global, so they are reset after each test to keep later
  // tests unaffected.
  void TearDown() override {
    ResetBackupMarkers();
    platform::ResetOsVersionInfo();
  }
  // Fills slots from the first in order and marks them valid; the remaining slots keep their
  // defaults.
  DownloadCfg Cfg(const std::vector<std::string>& urls) {
    DownloadCfg cfg;
    cfg.fileSize = kSize;
    for (size_t i = 0; i < urls.size(); ++i) {
      cfg.urls[i].url = urls[i];
      cfg.urls[i].valid = true;
    }
    return cfg;
  }
  int Run(DownloadCfg* cfg) {
    downloader.SetProbes(net.Probes());
    return downloader.CheckDownload(cfg);
  }
  std::vector<std::string> UsedUrls() {
    std::vector<std::string> urls;
    for (const UrlCfg& u : downloader.GetUsedUrls()) urls.push_back(u.url);
    return urls;
  }
  FakeNet net;
  TestableDownloader downloader;
};

}  // namespace

TEST_F(CheckDownloadTest, OrdersByPingKeepingManifestOrderForTiesAndKeepsFive) {
  // Mirrors 1 to 7 get these pings. A stable sort gives 2 and 3 (both 10), 5 (20), 1 (30), 6 (40),
  // 4 (50), 7 (60), and only the first five are kept.
  const uint32_t pings[] = {30, 10, 10, 50, 20, 40, 60};
  std::vector<std::string> urls;
  for (int i = 0; i < 7; ++i) {
    net.mirrors[i + 1].ping = pings[i];
    urls.push_back(net.Url(i + 1));
  }
  DownloadCfg cfg = Cfg(urls);
  EXPECT_EQ(Run(&cfg), 0);
  EXPECT_EQ(UsedUrls(), (std::vector<std::string>{net.Url(2), net.Url(3), net.Url(5), net.Url(1), net.Url(6)}));
  // All ten slots are reported, including the empty ones.
  EXPECT_EQ(downloader.GetAllUrls().size(), 10u);
  EXPECT_EQ(cfg.rangesPerMirror, 2);
  const UrlCfg first = downloader.GetUsedUrls()[0];
  EXPECT_EQ(first.domain, "10.0.0.2:8080");  // keeps the port for statistics and "flag.php"
  EXPECT_TRUE(first.pingAnswered);
  EXPECT_EQ(first.remoteSize, kSize);
  EXPECT_EQ(first.expectedSize, kSize);
  // Ping gets the bare address and the mirror's port; the capacity probe tries https first.
  EXPECT_EQ(net.echoes[0], "10.0.0.1|8080");
  EXPECT_EQ(net.flagRequests[0], "https://10.0.0.1:8080/flag.php");
  EXPECT_FALSE(downloader.backup_.valid);
}

TEST_F(CheckDownloadTest, BackupRules) {
  struct Case {
    const char* name;
    int good;           // usable mirrors before the backup slot
    bool backupValid;   // the backup's HEAD size matches
    size_t used;
    bool backupLast;
    int ranges;
    int result;
  };
  // The backup joins the used list, last, only when fewer than three mirrors are usable. A backup
  // alone raises rangesPerMirror to 5.
  const Case cases[] = {
      {"two mirrors + backup", 2, true, 3, true, 2, 0},
      {"three mirrors: no backup added", 3, true, 3, false, 2, 0},
      {"backup only", 0, true, 1, true, 5, 0},
      {"backup of wrong size only", 0, false, 0, false, 2, kE_FAIL},
      {"two mirrors, no backup", 2, false, 2, false, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    net = FakeNet();
    std::vector<std::string> urls;
    for (int i = 0; i < c.good; ++i) {
      net.mirrors[i + 1] = FakeMirror();
      urls.push_back(net.Url(i + 1));
    }
    urls.push_back(net.backupUrl);
    net.backupSize = c.backupValid ? kSize : kSize + 1;
    DownloadCfg cfg = Cfg(urls);
    // A fresh downloader per case, so no list or backup state carries over.
    TestableDownloader fresh;
    fresh.SetProbes(net.Probes());
    EXPECT_EQ(fresh.CheckDownload(&cfg), c.result);
    const auto used = fresh.GetUsedUrls();
    ASSERT_EQ(used.size(), c.used);
    if (c.backupLast) {
      EXPECT_EQ(used.back().url, net.backupUrl);
    }
    EXPECT_EQ(cfg.rangesPerMirror, c.ranges);
    EXPECT_EQ(fresh.backup_.valid, c.backupValid);
    const auto all = fresh.GetAllUrls();
    // The backup's slot, right after the good mirrors, gets the marker host as its domain.
    EXPECT_EQ(all[c.good].domain, "backup.cdn.test");
    // The backup is never pinged.
    for (const std::string& echo : net.echoes) EXPECT_EQ(echo.find("backup"), std::string::npos);
  }
}

TEST_F(CheckDownloadTest, TenInvalidSlotsGiveTenEntriesAndFailure) {
  // No URL at all: every slot is invalid, yet ten entries are still reported and nothing is
  // pinged.
  DownloadCfg cfg = Cfg({});
  EXPECT_EQ(Run(&cfg), kE_FAIL);
  EXPECT_EQ(downloader.GetAllUrls().size(), 10u);
  EXPECT_TRUE(downloader.GetUsedUrls().empty());
  EXPECT_TRUE(net.echoes.empty());
}

TEST_F(CheckDownloadTest, CapacityProbeNeedsTwoCharactersStartingWithOne) {
  // The body must have at least two characters and start with '1': "1" alone fails, while "10" and
  // "1\n" pass.
  const std::pair<std::string, bool> cases[] = {{"1", false}, {"1\n", true}, {"0\n", false}, {"10", true},
                                                {"error", false}, {"", false}};
  for (const auto& [body, notFull] : cases) {
    SCOPED_TRACE(body);
    net = FakeNet();
    net.mirrors[1].flag = body;
    DownloadCfg cfg = Cfg({net.Url(1)});
    TestableDownloader fresh;
    fresh.SetProbes(net.Probes());
    EXPECT_EQ(fresh.CheckDownload(&cfg), notFull ? 0 : kE_FAIL);
    EXPECT_EQ(fresh.GetAllUrls()[0].networkNotFull, notFull);
    // A full mirror is asked on both schemes.
    EXPECT_EQ(net.flagRequests.size(), notFull ? 1u : 2u);
  }
}

TEST_F(CheckDownloadTest, OldSystemSkipsPingsAndKeepsManifestOrder) {
  // Version 6.1 triggers the old-system rule.
  platform::OsVersionInfo win7;
  win7.major = 6;
  win7.minor = 1;
  platform::SetOsVersionInfo(win7);
  net.mirrors[1].ping = 50;
  net.mirrors[2].ping = 5;
  // Mirror 3 would not answer a ping, yet it is still kept, since no ping is sent.
  net.mirrors[3].answers = false;
  DownloadCfg cfg = Cfg({net.Url(1), net.Url(2), net.Url(3)});
  EXPECT_EQ(Run(&cfg), 0);
  EXPECT_TRUE(net.echoes.empty());
  // Nothing is pinged, so even a silent host counts as answered; the order is the manifest's.
  EXPECT_EQ(UsedUrls(), (std::vector<std::string>{net.Url(1), net.Url(2), net.Url(3)}));
  for (const UrlCfg& u : downloader.GetAllUrls()) {
    if (!u.url.empty()) {
      EXPECT_TRUE(u.pingAnswered);
      EXPECT_EQ(u.ping, 0u);
    }
  }
}

TEST_F(CheckDownloadTest, UnansweredPingOrWrongSizeDropsTheMirror) {
  // Mirror 1 is silent, mirror 2 is one byte short, mirror 3 reports no size, mirror 4 is good,
  // and the fifth URL lacks "/download/".
  net.mirrors[1].answers = false;
  net.mirrors[2].size = kSize - 1;
  net.mirrors[3].size = -1;
  net.mirrors[4] = FakeMirror();
  DownloadCfg cfg = Cfg({net.Url(1), net.Url(2), net.Url(3), net.Url(4), "http://10.0.0.9:8080/nopath/p.bin"});
  EXPECT_EQ(Run(&cfg), 0);
  EXPECT_EQ(UsedUrls(), std::vector<std::string>{net.Url(4)});
  const auto all = downloader.GetAllUrls();
  EXPECT_FALSE(all[0].valid);
  EXPECT_FALSE(all[0].pingAnswered);
  EXPECT_FALSE(all[1].valid);
  // The wrong size is still recorded on the entry.
  EXPECT_EQ(all[1].remoteSize, kSize - 1);
  EXPECT_FALSE(all[2].valid);
  EXPECT_FALSE(all[4].pingAnswered);  // no "/download/": no host to ping
}

TEST(MirrorUrls, HostTexts) {
  // The domain is the text between the scheme and "/download/", user and port included. The ping
  // host drops both. The port defaults to 443 for https and to 80 otherwise. A path without
  // "/download/" or a non-http scheme gives an empty domain.
  const std::tuple<std::string, std::string, std::string, uint16_t> cases[] = {
      {"https://dl.example.test/download/a.bin", "dl.example.test", "dl.example.test", 443},
      {"http://127.0.0.1:8080/download/a.bin", "127.0.0.1:8080", "127.0.0.1", 8080},
      {"http://user:pw@host.test:81/download/x", "user:pw@host.test:81", "host.test", 81},
      {"http://host.test/files/a.bin", "", "", 80},
      {"ftp://host.test/download/a", "", "", 80},
  };
  for (const auto& [url, domain, pingHost, port] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(GetHostFromUrl(url), domain);
    EXPECT_EQ(GetPingHost(domain), pingHost);
    if (!domain.empty()) {
      // The port is checked only when a domain was found.
      EXPECT_EQ(GetPortFromDomain(domain, url.rfind("https", 0) == 0), port);
    }
  }
}

TEST(MirrorUrls, OsCodes) {
  struct Case {
    uint32_t platformId, major, minor;
    uint8_t productType;
    int code;
  };
  // Each row sets platform id, major, minor and product type, and expects the code. The last row,
  // version 10.1, maps to 0.
  const Case cases[] = {{2, 10, 0, 1, 22}, {2, 6, 3, 1, 20}, {2, 6, 2, 3, 17}, {2, 6, 1, 1, 16},
                        {2, 6, 0, 3, 14},  {2, 5, 1, 1, 9},  {1, 4, 90, 1, 6}, {2, 10, 1, 1, 0}};
  for (const Case& c : cases) {
    platform::OsVersionInfo info;
    info.platformId = c.platformId;
    info.major = c.major;
    info.minor = c.minor;
    info.productType = c.productType;
    platform::SetOsVersionInfo(info);
    std::string name;
    // On failure, prints the version that was set.
    EXPECT_EQ(GetOsNameAndCode(&name), c.code) << c.major << "." << c.minor;
  }
  // After the reset, the default version info gives code 22 and the name text below.
  platform::ResetOsVersionInfo();
  std::string name;
  EXPECT_EQ(GetOsNameAndCode(&name), 22);
  EXPECT_EQ(name, "64bit System Windows 10 Build 19045");
}
