#include "tests/support/test_mirror.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/file.h"

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct TestMirror::Impl {
  std::string content;
  std::string path;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;

  mutable std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;
  std::vector<MirrorFaults> faultSets{MirrorFaults()};  // never empty; the first holds the mirror-wide faults
  std::string flagBody = "1\n";
  std::vector<MirrorRequest> requests;
  std::map<int, std::thread> connections;  // by descriptor
  std::vector<std::thread> finished;
  int nextId = 0;
  int64_t downSent = 0;   // GET body bytes counted against downAfterBytes
  int activeReplies = 0;  // file replies under way
  Outage outage = Outage::kNone;
  int outageStatus = 503;     // Outage::kStatus: the answer to every file request
  int64_t trickleBytes = 0;   // Outage::kTrickle: what each reply sends ...
  int tricklePeriodMs = 0;    // ... this often (0: once)
  int refusing = -1;  // while connections are refused: the socket that keeps the port, not listening

  // Waits up to ms; false when the mirror is stopping.
  bool Pause(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  void Accept();
  void Serve(tcp::socket socket);
  void ServeFile(tcp::socket& socket, const http::request<http::string_body>& request, bool& keepAlive);
  // Sends nothing more until the client closes the connection or the mirror stops.
  void HoldSilent(tcp::socket& socket);
  // Waits out a held outage; false when the connection must end (the client left, the mirror
  // stops, or it refuses connections now: the connection is then reset). A reply under way
  // (midReply) is reset by a status outage too; a new request goes on to get the status.
  bool Through(tcp::socket& socket, bool midReply);
  // A reply's share of a trickle.
  struct TrickleShare {
    bool active = false;
    int64_t left = 0;
    std::chrono::steady_clock::time_point next;
  };
  // The bytes a reply may send now: under a trickle its share, once it has waited for the next
  // period when the last is spent; without one, no limit. -1 when the connection ends meanwhile.
  int64_t Allowance(tcp::socket& socket, TrickleShare& share);
  bool Refusing() {
    std::lock_guard<std::mutex> lock(mutex);
    return outage == Outage::kRefuse;
  }
  // The accept thread alone opens and closes the listening socket, as the outage asks.
  void FollowOutage(bool refuse);
};

namespace {

bool SendAll(tcp::socket& socket, const char* data, size_t size) {
  beast::error_code ec;
  asio::write(socket, asio::buffer(data, size), ec);
  return !ec;
}

bool SendText(tcp::socket& socket, const std::string& text) { return SendAll(socket, text.data(), text.size()); }

std::string StatusText(int status) {
  switch (status) {
    case 200: return "200 OK";
    case 206: return "206 Partial Content";
    case 404: return "404 Not Found";
    case 416: return "416 Range Not Satisfiable";
    case 503: return "503 Service Unavailable";
    default: return std::to_string(status) + " Error";
  }
}

// A fault status with a short body (none for a HEAD request).
void SendFault(tcp::socket& socket, int status, bool head) {
  const std::string body = "fault";
  SendText(socket, "HTTP/1.1 " + StatusText(status) + "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + (head ? std::string() : body));
}

// A captive portal's answer: 200 and its login page, whatever was asked.
void SendLoginPage(tcp::socket& socket, bool head) {
  const std::string body = "<!DOCTYPE html><html><head><title>Sign in</title></head>"
                           "<body><form action=\"/login\">Your session has ended.</form></body></html>\n";
  SendText(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\n\r\n" + (head ? std::string() : body));
}

void ResetConnection(tcp::socket& socket) {
  linger hard{1, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  beast::error_code ignored;
  socket.close(ignored);
}

// "bytes=a-b" or "bytes=a-"; false for anything else (served whole).
bool ParseRange(const std::string& header, int64_t size, int64_t* first, int64_t* last) {
  if (header.rfind("bytes=", 0) != 0) return false;
  const std::string spec = header.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0 || spec.find(',') != std::string::npos) return false;
  try {
    *first = std::stoll(spec.substr(0, dash));
    *last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : size - 1;
  } catch (...) {
    return false;
  }
  if (*last >= size) *last = size - 1;
  return *first >= 0 && *first <= *last;
}

}  // namespace

void TestMirror::Impl::Accept() {
  // Polls so that the destructor's flag ends the loop, with no connection of its own (where the
  // loopback is down, none could be made); no asynchronous operations are used.
  for (;;) {
    bool refuse = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
      for (std::thread& t : finished) t.join();
      finished.clear();
      refuse = outage == Outage::kRefuse;
    }
    FollowOutage(refuse);
    if (refusing >= 0) {
      Pause(20);
      continue;
    }
    pollfd pfd{acceptor.native_handle(), POLLIN, 0};
    if (poll(&pfd, 1, 50) <= 0) continue;
    beast::error_code ec;
    tcp::socket socket(io);
    acceptor.accept(socket, ec);
    if (ec) continue;
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
    const int id = nextId++;
    connections.emplace(id, std::thread([this, id, s = std::move(socket)]() mutable {
      Serve(std::move(s));
      std::lock_guard<std::mutex> done(mutex);
      auto it = connections.find(id);
      if (it != connections.end()) {
        finished.push_back(std::move(it->second));
        connections.erase(it);
      }
    }));
  }
}

void TestMirror::Impl::FollowOutage(bool refuse) {
  if (refuse == (refusing >= 0)) return;
  if (refuse) {
    // The port stays bound by a socket that does not listen: connections to it are refused, and
    // no client's connection can take the port meanwhile.
    beast::error_code ignored;
    const tcp::endpoint endpoint = acceptor.local_endpoint();
    acceptor.close(ignored);
    refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(refusing, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(refusing, endpoint.data(), static_cast<socklen_t>(endpoint.size())) != 0) {
      std::fprintf(stderr, "test mirror: port %u not kept while refusing\n", endpoint.port());
    }
    return;
  }
  listen(refusing, SOMAXCONN);
  acceptor.assign(tcp::v4(), refusing);
  acceptor.non_blocking(true);
  refusing = -1;
}

bool TestMirror::Impl::Through(tcp::socket& socket, bool midReply) {
  for (;;) {
    Outage now = Outage::kNone;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return false;
      now = outage;
    }
    const bool answers = now == Outage::kStatus || now == Outage::kPortal;
    if (now == Outage::kNone || now == Outage::kTrickle || (answers && !midReply)) return true;
    if (now == Outage::kRefuse || answers) {
      ResetConnection(socket);
      return false;
    }
    pollfd pfd{socket.native_handle(), POLLRDHUP, 0};
    if (poll(&pfd, 1, 20) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return false;
  }
}

int64_t TestMirror::Impl::Allowance(tcp::socket& socket, TrickleShare& share) {
  for (;;) {
    Outage now = Outage::kNone;
    int64_t bytes = 0;
    int periodMs = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return -1;
      now = outage;
      bytes = trickleBytes;
      periodMs = tricklePeriodMs;
    }
    if (now != Outage::kTrickle) {
      share.active = false;
      return INT64_MAX;
    }
    const auto at = std::chrono::steady_clock::now();
    if (!share.active) {
      share = {true, bytes, at + std::chrono::milliseconds(periodMs)};
    } else if (share.left <= 0 && periodMs > 0 && at >= share.next) {
      share.left = bytes;
      share.next = at + std::chrono::milliseconds(periodMs);
    }
    if (share.left > 0) return share.left;
    pollfd pfd{socket.native_handle(), POLLRDHUP, 0};
    if (poll(&pfd, 1, 20) > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return -1;
  }
}

void TestMirror::Impl::Serve(tcp::socket socket) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
  }
  beast::flat_buffer buffer;
  for (;;) {
    // Reads with a poll loop so that stopping the mirror ends idle keep-alive connections.
    http::request_parser<http::string_body> parser;
    beast::error_code ec;
    for (;;) {
      pollfd pfd{socket.native_handle(), POLLIN, 0};
      if (buffer.size() > 0 || poll(&pfd, 1, 50) > 0) break;
      if (Refusing()) {
        ResetConnection(socket);
        return;
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
    }
    http::read(socket, buffer, parser, ec);
    if (ec || !Through(socket, false)) return;
    const auto& request = parser.get();
    MirrorRequest logged{std::string(request.method_string()), std::string(request.target()),
                         std::string(request[http::field::range]),
                         std::string(request[http::field::proxy_authorization])};
    {
      std::lock_guard<std::mutex> lock(mutex);
      requests.push_back(logged);
    }
    bool keepAlive = request.keep_alive();
    if (logged.target == "/flag.php") {
      std::string body;
      {
        std::lock_guard<std::mutex> lock(mutex);
        body = flagBody;
      }
      if (!SendText(socket, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" +
                                (request.method() == http::verb::head ? std::string() : body))) {
        return;
      }
    } else if (logged.target == path) {
      ServeFile(socket, request, keepAlive);
    } else {
      if (!SendText(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found")) return;
    }
    if (!keepAlive) {
      beast::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
  }
}

void TestMirror::Impl::HoldSilent(tcp::socket& socket) {
  for (;;) {
    pollfd pfd{socket.native_handle(), POLLIN | POLLRDHUP, 0};
    if (poll(&pfd, 1, 50) > 0) {
      char byte;
      if (recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) <= 0) return;
    }
    if (Refusing()) {
      ResetConnection(socket);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) return;
  }
}

void TestMirror::Impl::ServeFile(tcp::socket& socket, const http::request<http::string_body>& request,
                                 bool& keepAlive) {
  const int64_t size = static_cast<int64_t>(content.size());
  MirrorFaults f;
  int outageAnswer = 0;
  bool portal = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (outage == Outage::kStatus) outageAnswer = outageStatus;
    portal = outage == Outage::kPortal;
  }
  if (portal) {
    SendLoginPage(socket, request.method() == http::verb::head);
    return;
  }
  if (outageAnswer != 0) {
    SendFault(socket, outageAnswer, request.method() == http::verb::head);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    const bool get = request.method() == http::verb::get;
    int64_t first = -1;
    int64_t last = -1;
    const bool ranged = get && ParseRange(std::string(request[http::field::range]), size, &first, &last);
    MirrorFaults* chosen = nullptr;
    for (MirrorFaults& set : faultSets) {
      if (set.faultsFrom < 0 || (ranged && first >= set.faultsFrom)) {
        chosen = &set;
        break;
      }
    }
    if (chosen == nullptr) {
      MirrorFaults clean;
      clean.throttleBytesPerSec = faultSets.front().throttleBytesPerSec;
      f = clean;
    } else if (chosen->cleanGets > 0 || chosen->faultyGets == 0) {
      // A mirror that worked at first: its first GETs (and what came before them) are clean;
      // so is everything after a limited number of faulty GETs.
      if (get && chosen->cleanGets > 0) --chosen->cleanGets;
      MirrorFaults clean;
      clean.throttleBytesPerSec = chosen->throttleBytesPerSec;
      f = clean;
    } else {
      f = *chosen;
      if (get && chosen->faultyGets > 0) --chosen->faultyGets;
    }
  }
  if (f.delayMs > 0 && !Pause(f.delayMs)) {
    keepAlive = false;
    return;
  }
  int status = f.status;
  bool silent = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (faultSets.front().downAfterBytes >= 0 && downSent >= faultSets.front().downAfterBytes) {
      status = faultSets.front().downStatus;
      silent = faultSets.front().downSilent;
    }
  }
  if (silent) {
    keepAlive = false;
    HoldSilent(socket);
    return;
  }
  if (status != 0) {
    SendFault(socket, status, request.method() == http::verb::head);
    return;
  }
  if (f.loginPage) {
    SendLoginPage(socket, request.method() == http::verb::head);
    return;
  }
  if (request.method() == http::verb::head) {
    const int64_t length = f.headLength >= 0 ? f.headLength : size;
    SendText(socket, "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: " + std::to_string(length) +
                         "\r\n\r\n");
    return;
  }
  int64_t first = 0;
  int64_t last = size - 1;
  const std::string rangeHeader(request[http::field::range]);
  const bool ranged = !f.ignoreRange && !rangeHeader.empty() && ParseRange(rangeHeader, size, &first, &last);
  if (!f.ignoreRange && !rangeHeader.empty() && !ranged) {
    SendText(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                         "\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (ranged && f.rangeOffBy != 0) first = std::min(first + f.rangeOffBy, last);
  const int64_t length = last - first + 1;
  int wentDown = 0;  // the status of a mirror that went down since the check above
  bool wentSilent = false;
  {
    // The bytes left before the mirror goes down are reserved here, so replies running side by
    // side never send more than the limit between them.
    std::lock_guard<std::mutex> lock(mutex);
    if (faultSets.front().downAfterBytes >= 0) {
      const int64_t left = faultSets.front().downAfterBytes - downSent;
      if (left <= 0) {
        wentDown = faultSets.front().downStatus;
        wentSilent = faultSets.front().downSilent;
      } else {
        const int64_t take = std::min(left, length);
        downSent += take;
        int64_t& cut = faultSets.front().downSilent ? f.stallAfter : f.resetAfter;
        if (take < length) cut = cut >= 0 ? std::min(cut, take) : take;
      }
    }
    if (wentDown == 0) ++activeReplies;
  }
  if (wentSilent) {
    keepAlive = false;
    HoldSilent(socket);
    return;
  }
  if (wentDown != 0) {
    SendFault(socket, wentDown, false);
    return;
  }
  struct ActiveReply {
    Impl* impl;
    ~ActiveReply() {
      std::lock_guard<std::mutex> lock(impl->mutex);
      --impl->activeReplies;
      impl->cv.notify_all();
    }
  } active{this};
  std::string head = "HTTP/1.1 " + StatusText(ranged ? 206 : 200) + "\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                     std::to_string(length) + "\r\n";
  if (ranged) {
    head += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
            std::to_string(size) + "\r\n";
  }
  head += "\r\n";
  if (!SendText(socket, head)) return;

  bool corrupt = false;
  if (f.corruptOffset >= first && f.corruptOffset <= last) {
    std::lock_guard<std::mutex> lock(mutex);
    if (faultSets.front().corruptTimes != 0) {
      corrupt = true;
      if (faultSets.front().corruptTimes > 0) --faultSets.front().corruptTimes;
    }
  }
  int64_t limit = length - (f.shortBy > 0 ? std::min(f.shortBy, length) : 0);
  if (f.stallAfter >= 0) limit = std::min(limit, f.stallAfter);
  if (f.resetAfter >= 0) limit = std::min(limit, f.resetAfter);
  const auto begin = std::chrono::steady_clock::now();
  int64_t sent = 0;
  const int64_t chunk = f.throttleBytesPerSec > 0 ? std::max<int64_t>(1024, f.throttleBytesPerSec / 50) : 256 * 1024;
  std::string piece;
  TrickleShare share;
  while (sent < limit) {
    const int64_t allowed = Allowance(socket, share);
    if (allowed < 0 || !Through(socket, true)) {
      keepAlive = false;
      return;
    }
    const int64_t n = std::min({chunk, limit - sent, allowed});
    piece.assign(content, static_cast<size_t>(first + sent), static_cast<size_t>(n));
    if (corrupt && f.corruptOffset >= first + sent && f.corruptOffset < first + sent + n) {
      piece[static_cast<size_t>(f.corruptOffset - first - sent)] ^= 0x5A;
    }
    if (f.corruptReplyAt >= sent && f.corruptReplyAt < sent + n) {
      piece[static_cast<size_t>(f.corruptReplyAt - sent)] ^= 0x5A;
    }
    if (!SendAll(socket, piece.data(), piece.size())) {
      keepAlive = false;
      return;
    }
    sent += n;
    share.left -= n;
    if (f.throttleBytesPerSec > 0) {
      const auto due = begin + std::chrono::microseconds(sent * 1000000 / f.throttleBytesPerSec);
      const auto now = std::chrono::steady_clock::now();
      if (due > now &&
          !Pause(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()))) {
        keepAlive = false;
        return;
      }
    }
  }
  if (sent == length) return;
  keepAlive = false;
  if (f.resetAfter >= 0 && sent == f.resetAfter) {
    if (f.resetWhenAlone) {
      std::unique_lock<std::mutex> lock(mutex);
      cv.wait(lock, [this] { return stopping || activeReplies == 1; });
    }
    linger hard{1, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    beast::error_code ignored;
    socket.close(ignored);
    return;
  }
  if (f.stallAfter >= 0 && sent == f.stallAfter) {
    HoldSilent(socket);  // until the client gives up or the mirror stops
    return;
  }
  // A short body: the connection closes with bytes missing.
}

TestMirror::TestMirror(std::string content, std::string path, uint16_t port)
    : impl_(std::make_unique<Impl>()), path_(path) {
  impl_->content = std::move(content);
  impl_->path = path;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept follows a poll: a client gone in between must not leave it blocked.
  impl_->acceptor.non_blocking(true);
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([this] { impl_->Accept(); });
}

TestMirror::~TestMirror() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->acceptThread.join();
  if (impl_->refusing >= 0) close(impl_->refusing);
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      threads.swap(impl_->finished);
      if (threads.empty() && impl_->connections.empty()) break;
    }
    for (std::thread& t : threads) t.join();
    if (threads.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string TestMirror::Domain() const { return "127.0.0.1:" + std::to_string(port_); }
std::string TestMirror::Url() const { return "http://" + Domain() + path_; }

void TestMirror::SetFlagBody(const std::string& body) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->flagBody = body;
}

void TestMirror::SetFaults(const MirrorFaults& faults) { SetFaults(std::vector<MirrorFaults>{faults}); }

void TestMirror::SetFaults(const std::vector<MirrorFaults>& sets) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faultSets = sets.empty() ? std::vector<MirrorFaults>{MirrorFaults()} : sets;
}

void TestMirror::SetOutage(Outage outage) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->outage = outage;
  }
  impl_->cv.notify_all();
}

void TestMirror::SetOutageStatus(int status) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->outage = Outage::kStatus;
    impl_->outageStatus = status;
  }
  impl_->cv.notify_all();
}

void TestMirror::SetTrickle(int64_t bytes, int periodMs) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->outage = Outage::kTrickle;
    impl_->trickleBytes = bytes;
    impl_->tricklePeriodMs = periodMs;
  }
  impl_->cv.notify_all();
}

MirrorFaults TestMirror::Faults() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->faultSets.front();
}

std::vector<MirrorRequest> TestMirror::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requests;
}

size_t TestMirror::CountFileGets() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  size_t n = 0;
  for (const MirrorRequest& r : impl_->requests) n += r.method == "GET" && r.target == impl_->path;
  return n;
}

uint16_t FindFreePort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

NginxServer::NginxServer(const std::string& root, const std::string& rateLimit) {
  const char* candidates[] = {"/usr/sbin/nginx", "/usr/bin/nginx"};
  std::string binary;
  for (const char* c : candidates) {
    if (access(c, X_OK) == 0) binary = c;
  }
  if (binary.empty()) {
    error_ = "nginx is not installed";
    return;
  }
  installed_ = true;
  error_ = "nginx did not start";
  prefix_ = platform::CreateUniqueTempFolder("", "lumenix-nginx-");
  if (prefix_.empty()) return;
  port_ = FindFreePort();
  // Every path in the configuration is relative to the prefix (handed over in the argument
  // vector), and the web root is reached through a link in it: the configuration then holds
  // no path that nginx would have to parse (a blank, a quote or a "$" in the tree's path).
  std::error_code linked;
  std::filesystem::create_directory_symlink(root, prefix_ + "/web", linked);
  if (linked) return;
  std::ofstream conf(prefix_ + "/nginx.conf");
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\npid nginx.pid;\n"
       << "error_log error.log;\nevents { worker_connections 256; }\n"
       << "http {\n  access_log off;\n  client_body_temp_path temp;\n  proxy_temp_path temp;\n"
       << "  fastcgi_temp_path temp;\n  uwsgi_temp_path temp;\n  scgi_temp_path temp;\n"
       << "  default_type application/octet-stream;\n  sendfile on;\n"
       << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root web;\n"
       << (rateLimit.empty() ? "" : "    limit_rate " + rateLimit + ";\n") << "  }\n}\n";
  conf.close();
  const std::string confPath = prefix_ + "/nginx.conf";
  std::vector<std::string> args = {binary, "-p", prefix_, "-c", confPath, "-e", "error.log"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
  // Ready when the port answers; an nginx that ends first (its configuration refused) has not
  // started, and its error log says why. The bound is generous: a busy machine is no failure.
  for (int i = 0; i < 3000; ++i) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
    if (!ec) {
      pid_ = pid;
      error_.clear();
      return;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      std::ifstream log(prefix_ + "/error.log");
      error_ = "nginx ended at once: " + std::string(std::istreambuf_iterator<char>(log), {});
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  error_ = "nginx did not answer on its port";
}

NginxServer::~NginxServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!prefix_.empty()) platform::DeleteTree(prefix_);
}

}  // namespace testsupport
