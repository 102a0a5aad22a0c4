// A loopback HTTP mirror for download tests: serves one file under a "/download/" path with
// HEAD, single byte ranges and "flag.php", logs every request and injects faults.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct MirrorFaults {
  int delayMs = 0;                 // before every file reply
  int64_t throttleBytesPerSec = 0; // 0: no limit (per connection)
  int64_t stallAfter = -1;         // GET bodies go silent after this many bytes
  int64_t resetAfter = -1;         // GET bodies end with a TCP reset after this many bytes
  int64_t shortBy = 0;             // GET bodies close this many bytes early
  int status = 0;                  // 404, 503, ...: every file request gets it
  bool ignoreRange = false;        // 200 with the whole file
  bool loginPage = false;          // 200 with a small HTML login page, whatever the Range: a captive
                                   // portal, or a proxy's page
  int64_t corruptOffset = -1;      // flips the byte at this file offset ...
  int corruptTimes = -1;           // ... in this many replies (-1: always)
  int64_t headLength = -1;         // a Content-Length for HEAD other than the size
  int64_t corruptReplyAt = -1;     // flips the byte at this position of every GET body
  int cleanGets = 0;               // the first this many file GETs are served without faults
  int faultyGets = -1;             // after those, only this many file GETs get the faults (-1: all)
  int64_t downAfterBytes = -1;     // once this many GET body bytes are sent in all, the mirror goes
                                   // down: the reply that reaches it ends with a reset, and every
                                   // later file request gets downStatus (HEAD included)
  int downStatus = 503;
  bool resetWhenAlone = false;     // a reset waits until no other file reply of the mirror is
                                   // under way (so nothing else there delivers after it)
  bool downSilent = false;         // going down, the mirror falls silent instead: the reply that
                                   // reaches downAfterBytes stops sending, and later file requests
                                   // get no answer; every connection stays open
  int64_t rangeOffBy = 0;          // a ranged reply (206) starts this many bytes later than asked,
                                   // its Content-Range saying so
  int64_t faultsFrom = -1;         // only GETs of ranges that start at or after this file offset
                                   // get these faults and count in their cleanGets and faultyGets
                                   // (-1: every request); requests no set covers are served clean
};

// The whole mirror's network trouble, from the call that sets it until the next.
enum class Outage {
  kNone,     // serves as its faults say
  kHold,     // sends nothing on any connection, old or new, and keeps them all open; what was
             // under way goes on when the outage ends, as over a network that comes back
  kRefuse,   // refuses new connections and resets the open ones
  kStatus,   // resets the replies under way and answers every file request with a status
             // (SetOutageStatus): a server that is busy or restarting
  kTrickle,  // every file reply, under way or new, sends a few bytes now and then (SetTrickle);
             // new replies get their headers at once
  kPortal,   // a captive portal: resets the replies under way and answers every file request
             // with 200 and a small HTML login page, whatever the Range
};

struct MirrorRequest {
  std::string method;
  std::string target;
  std::string range;  // the Range header, empty when none
  std::string proxyAuthorization;  // the Proxy-Authorization header, empty when none
};

class TestMirror {
 public:
  // Serves content at path on 127.0.0.1:port (0: a free port).
  explicit TestMirror(std::string content, std::string path = "/download/package.bin", uint16_t port = 0);
  ~TestMirror();
  TestMirror(const TestMirror&) = delete;
  TestMirror& operator=(const TestMirror&) = delete;

  uint16_t Port() const { return port_; }
  std::string Domain() const;  // "127.0.0.1:PORT"
  std::string Url() const;     // "http://127.0.0.1:PORT" + path

  void SetFlagBody(const std::string& body);
  void SetFaults(const MirrorFaults& faults);
  // Several sets: each request gets the first set that covers it (see faultsFrom). The down,
  // silence and corruptTimes faults are the mirror's own and come from the first set.
  void SetFaults(const std::vector<MirrorFaults>& sets);
  MirrorFaults Faults() const;  // the first set
  void SetOutage(Outage outage);
  // Outage::kStatus with this status (408, 429, 503...).
  void SetOutageStatus(int status);
  // Outage::kTrickle: each reply sends bytes every periodMs; with periodMs 0 it sends them once
  // and then nothing, its connection held open.
  void SetTrickle(int64_t bytes, int periodMs);
  std::vector<MirrorRequest> Requests() const;
  // GET requests for the file (ranges included).
  size_t CountFileGets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::string path_;
};

// A nginx of its own on a loopback port serving a folder; skipped when nginx is absent.
class NginxServer {
 public:
  // rateLimit: nginx's limit_rate text per connection ("50m"), empty for none.
  NginxServer(const std::string& root, const std::string& rateLimit = "");
  ~NginxServer();
  bool Started() const { return pid_ > 0; }
  bool Installed() const { return installed_; }
  // Why it has not started (empty once it has).
  const std::string& Error() const { return error_; }
  uint16_t Port() const { return port_; }

 private:
  bool installed_ = false;
  std::string error_;
  std::string prefix_;
  int pid_ = -1;
  uint16_t port_ = 0;
};

// A free loopback TCP port at the time of the call.
uint16_t FindFreePort();

}  // namespace testsupport
