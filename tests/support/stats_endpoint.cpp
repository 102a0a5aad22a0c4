/*
 * Runs a loopback HTTP or HTTPS server that records each request and answers as scripted. One
 * thread accepts connections and starts a thread per connection; each reads requests with Beast,
 * asks Decide for the reply, hands the request to Record and writes the reply. Impl keeps the
 * sockets, threads, the stopping flag and a wake pipe under connMutex, while StatsEndpoint keeps
 * the recorded requests, the reply queue, the handler and the default under its own mutex_. The
 * destructor sets stopping, shuts the sockets, wakes the accept loop, then joins the accept thread
 * before every connection thread.
 */
#include "tests/support/stats_endpoint.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <list>
#include <stdexcept>
#include <thread>

#include "platform/ascii_case.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Header and field names fold as ASCII, whatever the locale.
std::string Lower(std::string text) { return platform::AsciiLowered(std::move(text)); }

// A self-signed certificate for 127.0.0.1, made once per process (key generation is slow).
struct SelfSignedCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;

  // An EC P-256 key and a certificate of version value 2 (X.509 v3), serial 1, valid from an hour
  // ago, to allow for a client clock slightly behind, until seven days on.
  SelfSignedCert() {
    key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("stats endpoint: key generation failed");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                               -1, 0);
    // Issuer equal to subject makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients match an IP address against the subject alternative name; when the extension cannot
    // be made the certificate goes without it.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
      X509_add_ext(cert, san, -1);
      X509_EXTENSION_free(san);
    }
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("stats endpoint: signing failed");
  }
  ~SelfSignedCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }

  // A function-local static: made once, on first use, and thread-safe to initialize, even across
  // several endpoints.
  static const SelfSignedCert& Get() {
    static SelfSignedCert instance;
    return instance;
  }
};

// Only spaces and tabs count as blank; an all-blank string gives "".
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// The value of parameter `name` in a header such as `form-data; name="x"; filename="y"`.
std::string HeaderParam(const std::string& header, const std::string& name) {
  // The search runs on a lowered copy but values come from the original header, so their case
  // survives; ASCII lowering keeps every byte at its position.
  std::string lower = Lower(header);
  size_t pos = 0;
  while ((pos = lower.find(name + "=", pos)) != std::string::npos) {
    // The name must follow ';', a blank or the start, so looking up "name" in `form-data;
    // filename="y"; name="x"` skips the hit inside "filename" and returns "x".
    bool atStart = pos == 0 || lower[pos - 1] == ';' || lower[pos - 1] == ' ' || lower[pos - 1] == '\t';
    if (!atStart) {
      pos += name.size();
      continue;
    }
    size_t value = pos + name.size() + 1;
    // A quoted value runs to the next quote, without escapes; an unclosed quote gives the rest of
    // the header.
    if (value < header.size() && header[value] == '"') {
      size_t close = header.find('"', value + 1);
      return header.substr(value + 1, close == std::string::npos ? std::string::npos : close - value - 1);
    }
    // An unquoted value runs to the next ';', trimmed.
    size_t end = header.find(';', value);
    return Trim(header.substr(value, end == std::string::npos ? std::string::npos : end - value));
  }
  return "";
}

}  // namespace

// For "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nhi\r\n--B--" the loop finds "--B",
// reads the headers up to the blank line, takes "hi" up to "\r\n--B", then stops at the closing
// "--B--", giving one part named "a".
std::vector<RecordedPart> ParseMultipartForm(const std::string& contentType, const std::string& body) {
  std::vector<RecordedPart> parts;
  if (Lower(contentType).find("multipart/form-data") == std::string::npos) return parts;
  std::string boundary = HeaderParam(contentType, "boundary");
  if (boundary.empty()) return parts;
  const std::string delimiter = "--" + boundary;
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;  // closing delimiter
    // Anything after a delimiter other than "--" or CRLF stops parsing, keeping the parts found so
    // far.
    if (body.compare(pos, 2, "\r\n") != 0) break;
    pos += 2;
    size_t headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) break;
    RecordedPart part;
    std::string headers = body.substr(pos, headersEnd - pos);
    size_t lineStart = 0;
    // The last header line has no CRLF of its own and is handled before the break.
    while (lineStart <= headers.size()) {
      size_t lineEnd = headers.find("\r\n", lineStart);
      std::string line = headers.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string field = Lower(Trim(line.substr(0, colon)));
        std::string value = Trim(line.substr(colon + 1));
        if (field == "content-disposition") {
          part.name = HeaderParam(value, "name");
          part.filename = HeaderParam(value, "filename");
        } else if (field == "content-type") {
          part.contentType = value;
        }
      }
      if (lineEnd == std::string::npos) break;
      lineStart = lineEnd + 2;
    }
    size_t dataStart = headersEnd + 4;
    size_t next = body.find("\r\n" + delimiter, dataStart);
    // A part with no delimiter after it is dropped.
    if (next == std::string::npos) break;
    part.data = body.substr(dataStart, next - dataStart);
    parts.push_back(std::move(part));
    // Skipping only the CRLF leaves pos on the delimiter, which the loop's first step passes over.
    pos = next + 2;
  }
  return parts;
}

// Linear scan; an absent header and an empty one both give "".
std::string RecordedRequest::Header(const std::string& name) const {
  std::string wanted = Lower(name);
  for (const auto& [field, value] : headers) {
    if (Lower(field) == wanted) return value;
  }
  return "";
}

std::string RecordedRequest::Path() const { return target.substr(0, target.find('?')); }

std::string RecordedRequest::Query() const {
  size_t mark = target.find('?');
  return mark == std::string::npos ? "" : target.substr(mark + 1);
}

const RecordedPart* RecordedRequest::Part(const std::string& name) const {
  for (const RecordedPart& part : parts) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

std::vector<std::string> RecordedRequest::PartNames() const {
  std::vector<std::string> names;
  for (const RecordedPart& part : parts) names.push_back(part.name);
  return names;
}

struct StatsEndpoint::Impl {
  StatsEndpoint* owner;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::unique_ptr<asio::ssl::context> tls;
  std::thread acceptThread;

  // connMutex guards stopping, connections and sockets; it is separate from the owner's mutex_,
  // which guards the recorded requests and replies.
  std::mutex connMutex;
  std::condition_variable stopSignal;
  bool stopping = false;
  std::list<std::thread> connections;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  int wake[2] = {-1, -1};  // a byte written wakes the accept loop to stop

  explicit Impl(StatsEndpoint* endpoint) : owner(endpoint) {
    if (pipe2(wake, O_CLOEXEC) != 0) throw std::runtime_error("stats endpoint: no pipe");
  }
  ~Impl() {
    close(wake[0]);
    close(wake[1]);
  }

  // Waits up to ms; true when the endpoint is stopping.
  bool SleepUnlessStopping(int ms) {
    std::unique_lock<std::mutex> lock(connMutex);
    // True as soon as stopping is set; false once ms pass without it.
    return stopSignal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
  }

  // Waits for a connection or the stop's wake-up, never for a connection of its own: where the
  // loopback is down, nothing can connect, not even the endpoint to itself.
  void AcceptLoop() {
    for (;;) {
      pollfd ready[2] = {{acceptor.native_handle(), POLLIN, 0}, {wake[0], POLLIN, 0}};
      // Blocks with no timeout until a connection or a wake byte arrives; stopping is checked
      // after every return, including an interrupted poll.
      const int polled = poll(ready, 2, -1);
      {
        std::lock_guard<std::mutex> lock(connMutex);
        if (stopping) return;
      }
      if (polled <= 0 || !(ready[0].revents & POLLIN)) continue;
      // Non-blocking: a client gone before the accept leaves nothing to wait for.
      auto socket = std::make_shared<tcp::socket>(io);
      boost::system::error_code ec;
      // The acceptor is non-blocking, so a client already gone yields an error here and the loop
      // continues.
      acceptor.accept(*socket, ec);
      // Registering under the lock means the destructor's shutdown loop sees every socket; a
      // connection accepted once stopping is set is dropped unserved.
      std::lock_guard<std::mutex> lock(connMutex);
      if (stopping) return;
      if (ec) continue;
      sockets.push_back(socket);
      connections.emplace_back([this, socket] { Serve(socket); });
    }
  }

  void Serve(std::shared_ptr<tcp::socket> socket) {
    try {
      if (tls) {
        // The TLS stream wraps the socket by reference, so the destructor's shutdown on the raw
        // socket also ends a blocked TLS read.
        beast::ssl_stream<tcp::socket&> stream(*socket, *tls);
        stream.handshake(asio::ssl::stream_base::server);
        ServeStream(stream, true, *socket);
      } else {
        ServeStream(*socket, false, *socket);
      }
    } catch (const std::exception&) {
      // A client that went away or a stop: the connection simply ends.
    }
    // Closing under connMutex keeps it from overlapping the destructor's shutdown of the same
    // socket, which stays in sockets until the endpoint ends.
    std::lock_guard<std::mutex> lock(connMutex);
    boost::system::error_code ignored;
    socket->close(ignored);
  }

  template <class Stream>
  void ServeStream(Stream& stream, bool isTls, tcp::socket& socket) {
    beast::flat_buffer buffer;
    for (;;) {
      // A parser serves one request; the buffer outlives it, so bytes of a following request read
      // early are kept.
      http::request_parser<http::string_body> parser;
      // A body over 256 MiB or headers over 64 KiB make the read throw, which ends the connection.
      parser.body_limit(256u * 1024 * 1024);
      parser.header_limit(64 * 1024);
      http::read_header(stream, buffer, parser);
      auto& header = parser.get();
      // A client that sent Expect: 100-continue waits for this before sending its body, so it must
      // go out before the body is read.
      if (beast::iequals(header[http::field::expect], "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, header.version()};
        http::write(stream, cont);
      }
      http::read(stream, buffer, parser);
      http::request<http::string_body> message = parser.release();

      RecordedRequest request;
      request.method = std::string(message.method_string());
      request.target = std::string(message.target());
      for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      }
      request.body = message.body();
      request.parts = ParseMultipartForm(request.Header("Content-Type"), request.body);
      request.tls = isTls;
      // The reply is decided before the request is recorded, and recorded before the reply is
      // sent: a test woken by WaitForRequests may run before the client has its answer.
      ScriptedReply reply = owner->Decide(request);
      owner->Record(std::move(request));

      // A delay cut short by the stop ends the connection without a reply.
      if (reply.delayMs > 0 && SleepUnlessStopping(reply.delayMs)) return;
      if (reply.close) {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      // The status is cast from the scripted int unchecked; the HTTP version follows the
      // request's.
      http::response<http::string_body> response{static_cast<http::status>(reply.status), message.version()};
      response.set(http::field::server, "lumenix-stats-endpoint");
      if (!reply.contentType.empty()) response.set(http::field::content_type, reply.contentType);
      response.body() = reply.body;
      response.keep_alive(message.keep_alive());
      // Sets Content-Length to the full body, which the cut below relies on.
      response.prepare_payload();
      // For a 100-byte body and cutBodyAt 10 the header announces 100 bytes, 10 are sent and the
      // connection drops; a cut at or beyond the size sends the whole reply normally.
      if (reply.cutBodyAt >= 0 && static_cast<size_t>(reply.cutBodyAt) < reply.body.size()) {
        http::response_serializer<http::string_body> serializer(response);
        http::write_header(stream, serializer);
        asio::write(stream, asio::buffer(reply.body.data(), static_cast<size_t>(reply.cutBodyAt)));
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        return;
      }
      http::write(stream, response);
      if (!message.keep_alive()) return;
    }
  }
};

StatsEndpoint::StatsEndpoint(Scheme scheme, uint16_t port) : scheme_(scheme), impl_(std::make_unique<Impl>(this)) {
  if (scheme == Scheme::kHttps) {
    const SelfSignedCert& cert = SelfSignedCert::Get();
    impl_->tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
    SSL_CTX* ctx = impl_->tls->native_handle();
    if (SSL_CTX_use_certificate(ctx, cert.cert) != 1 || SSL_CTX_use_PrivateKey(ctx, cert.key) != 1) {
      throw std::runtime_error("stats endpoint: certificate setup failed");
    }
  }
  tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(where.protocol());
  // Lets a port that an endpoint just closed be bound again while old connections linger.
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(where);  // throws when the port is taken
  impl_->acceptor.listen();
  impl_->acceptor.non_blocking(true);
  // With port 0 the system picked the port; it is read back here for Host and Url.
  port_ = impl_->acceptor.local_endpoint().port();
  // The accept thread starts last, once the acceptor and port_ are ready.
  impl_->acceptThread = std::thread([this] { impl_->AcceptLoop(); });
}

StatsEndpoint::~StatsEndpoint() {
  {
    std::lock_guard<std::mutex> lock(impl_->connMutex);
    impl_->stopping = true;
    // Wake every blocked read.
    boost::system::error_code ignored;
    // Shutting the sockets makes any blocked read or write in a connection thread fail, so its
    // Serve returns.
    for (auto& socket : impl_->sockets) socket->shutdown(tcp::socket::shutdown_both, ignored);
  }
  impl_->stopSignal.notify_all();
  // The write is retried when a signal interrupts it, so the accept loop is always woken.
  while (write(impl_->wake[1], "", 1) < 0 && errno == EINTR) {
  }
  // Joining the accept thread first means no connection thread is added while the list is drained.
  impl_->acceptThread.join();
  for (;;) {
    std::thread next;
    {
      // Each thread is taken out under the lock but joined outside it, since Serve takes connMutex
      // before it returns.
      std::lock_guard<std::mutex> lock(impl_->connMutex);
      if (impl_->connections.empty()) break;
      next = std::move(impl_->connections.front());
      impl_->connections.pop_front();
    }
    next.join();
  }
}

std::string StatsEndpoint::Host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string StatsEndpoint::BaseUrl() const {
  return std::string(scheme_ == Scheme::kHttps ? "https://" : "http://") + Host();
}

// Writes the same process-wide certificate that every HTTPS endpoint serves; callable without an
// endpoint, and makes the key on first use.
std::string StatsEndpoint::CertificatePem() {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, SelfSignedCert::Get().cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string StatsEndpoint::Url(const std::string& path) const { return BaseUrl() + path; }

void StatsEndpoint::SetDefaultReply(ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultReply_ = std::move(reply);
}

void StatsEndpoint::QueueReply(ScriptedReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(reply));
}

void StatsEndpoint::SetHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// Order: the next queued reply, then the handler, then the default.
ScriptedReply StatsEndpoint::Decide(const RecordedRequest& request) {
  std::function<ScriptedReply(const RecordedRequest&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!queue_.empty()) {
      ScriptedReply reply = std::move(queue_.front());
      queue_.pop_front();
      return reply;
    }
    if (!handler_) return defaultReply_;
    handler = handler_;
  }
  // The handler runs on a copy, outside mutex_, so it may call QueueReply or Requests without
  // deadlock.
  return handler(request);
}

void StatsEndpoint::Record(RecordedRequest request) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }
  // Waiters are notified after the lock is released.
  recorded_.notify_all();
}

// Returns a copy, consistent at the moment of the call.
std::vector<RecordedRequest> StatsEndpoint::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t StatsEndpoint::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

bool StatsEndpoint::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Counts all requests since the start or the last ClearRequests.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void StatsEndpoint::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Leaves the reply queue, handler and default as they are.
  requests_.clear();
}
