// A loopback statistics endpoint for tests and the demo: an HTTP or HTTPS server on
// 127.0.0.1 (port 0 = any free port) that records every request (method, target, headers,
// body and the parts of a multipart form) and answers as the test scripts it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct RecordedPart {
  std::string name;
  std::string filename;  // empty for a text part
  std::string contentType;
  std::string data;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::vector<RecordedPart> parts;  // filled for multipart/form-data bodies
  bool tls = false;

  // The first header of that name (case-insensitive); empty when absent.
  std::string Header(const std::string& name) const;
  std::string Path() const;   // target up to "?"
  std::string Query() const;  // target after "?", empty without one
  // The first part of that name, null when absent.
  const RecordedPart* Part(const std::string& name) const;
  std::vector<std::string> PartNames() const;
};

struct ScriptedReply {
  int status = 200;
  std::string body = "{\"result\":{\"res\":true}}";
  std::string contentType = "application/json";
  int delayMs = 0;     // wait before answering (cut short when the endpoint stops)
  bool close = false;  // drop the connection without answering
  int cutBodyAt = -1;  // >= 0: announce the whole body, send this many bytes, then drop

  static ScriptedReply Confirmed() { return ScriptedReply{}; }
  static ScriptedReply Body(std::string text, int status = 200) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(text);
    return reply;
  }
  static ScriptedReply Status(int status) { return Body("", status); }
  static ScriptedReply Close() {
    ScriptedReply reply;
    reply.close = true;
    return reply;
  }
  static ScriptedReply Cut(std::string text, int sentBytes) {
    ScriptedReply reply = Body(std::move(text));
    reply.cutBodyAt = sentBytes;
    return reply;
  }
  static ScriptedReply Delay(int ms) {
    ScriptedReply reply;
    reply.delayMs = ms;
    return reply;
  }
};

class StatsEndpoint {
 public:
  enum class Scheme { kHttp, kHttps };

  // Listens on 127.0.0.1:port (0 = a free port chosen by the system). Throws when the port
  // cannot be bound. HTTPS uses a self-signed certificate for 127.0.0.1 made in memory.
  explicit StatsEndpoint(Scheme scheme = Scheme::kHttp, uint16_t port = 0);
  ~StatsEndpoint();
  StatsEndpoint(const StatsEndpoint&) = delete;
  StatsEndpoint& operator=(const StatsEndpoint&) = delete;

  uint16_t port() const { return port_; }
  Scheme scheme() const { return scheme_; }
  // "127.0.0.1:PORT"
  std::string Host() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT" (no trailing "/")
  std::string BaseUrl() const;
  // BaseUrl() + path (path begins with "/")
  std::string Url(const std::string& path) const;
  // The self-signed certificate of the HTTPS endpoints (PEM), for clients that check it.
  static std::string CertificatePem();

  // The reply for every request that the queue and the handler leave alone.
  void SetDefaultReply(ScriptedReply reply);
  // One-off replies, used in order before the handler and the default.
  void QueueReply(ScriptedReply reply);
  // Decides the reply per request (after the queue); absent = the default reply.
  void SetHandler(std::function<ScriptedReply(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  // Waits until at least count requests were recorded; false on timeout.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  void ClearRequests();

 private:
  struct Impl;
  ScriptedReply Decide(const RecordedRequest& request);
  void Record(RecordedRequest request);

  Scheme scheme_;
  uint16_t port_ = 0;
  std::unique_ptr<Impl> impl_;

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::vector<RecordedRequest> requests_;
  std::deque<ScriptedReply> queue_;
  std::function<ScriptedReply(const RecordedRequest&)> handler_;
  ScriptedReply defaultReply_;
};

// Parses a multipart/form-data body; empty when the boundary is missing.
std::vector<RecordedPart> ParseMultipartForm(const std::string& contentType, const std::string& body);
