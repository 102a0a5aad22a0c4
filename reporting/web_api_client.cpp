/*
 * Wraps one libcurl easy handle per WebApiClient: setters record form fields, proxy and URL, and
 * Post and Get set options on the handle and run one blocking transfer. The fail-over posts walk
 * the selector's regional URLs until one transfer completes. Received bytes accumulate in
 * response_ across transfers, each transfer followed by a zero byte whose position terminators_
 * records, and GetResponseText drops those bytes again. Success means only that libcurl finished
 * the transfer; the HTTP status is merely traced. Because options persist on the handle, each post
 * detaches its body before freeing it.
 */
#include "reporting/web_api_client.h"

#include <cstdio>
#include <exception>

#include "reporting/web_api_hosts.h"
#include "foundation/utility/trace.h"
#include "platform/codepage.h"
#include "foundation/utility/file_functions.h"
#include "foundation/utility/folder_functions.h"

namespace {

// libcurl is set up for the whole process before the program entry and torn down at exit.
struct CurlGlobal {
  // curl_global_init is not thread-safe, so it runs once here during static initialization instead
  // of per client.
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
CurlGlobal g_curlGlobal;

// Proxy strings and certificate paths are cut to this many bytes.
constexpr size_t kMaxPathBytes = 259;

}  // namespace

const char* const kWebApiCaBundleNames[8] = {
    "ca-bundle.crt", "cacert.pem", "ca-certificates.crt", "curl-ca-bundle.crt",
    "tls-ca-bundle.pem", "ca-bundle.pem", "cert.pem", "ca.pem",
};

std::string MakeWebApiUrl(const std::string& host, const std::string& apiPath) {
  return "https://" + host + "/api/" + apiPath + "/";
}

WebApiClient::WebApiClient(const std::string& apiPath, const std::string& preferredRegion, bool test)
    : curl_(curl_easy_init()) {
  const WebApiHosts hosts = GetWebApiHosts();
  // After the preferred region, fail-over tries the remaining ones in the map's key order: ENU,
  // GER, JPN.
  std::map<std::string, std::string> production = {
      {"JPN", MakeWebApiUrl(hosts.jpn, apiPath)},
      {"ENU", MakeWebApiUrl(hosts.enu, apiPath)},
      {"GER", MakeWebApiUrl(hosts.ger, apiPath)},
  };
  const std::string testUrl = MakeWebApiUrl(hosts.test, apiPath);
  std::map<std::string, std::string> testing = {{"JPN", testUrl}, {"ENU", testUrl}, {"GER", testUrl}};
  // In test mode all three regions share one URL, so fail-over retries that single host up to
  // three times.
  selector_ = std::make_unique<WebApiUrlSelector>(test ? testing : production, preferredRegion);
}

WebApiClient::WebApiClient(const std::map<std::string, std::string>& urls, const std::string& preferredRegion)
    : curl_(curl_easy_init()), selector_(std::make_unique<WebApiUrlSelector>(urls, preferredRegion)) {}

WebApiClient::~WebApiClient() {
  // curl_ is null when curl_easy_init failed; every transfer method then returns false.
  if (curl_) curl_easy_cleanup(curl_);
}

void WebApiClient::AddFormField(const std::string& name, const std::string& value, bool is_file) {
  // Nothing removes fields, so each PostForm sends every field added so far.
  fields_.push_back(WebApiFormField{name, value, is_file});
}

void WebApiClient::SetIndex(const std::string& index) {
  if (selector_) selector_->SetIndex(index);
}

void WebApiClient::SetProgressCallback(ProgressFunction function, void* userData) {
  progress_ = function;
  progressData_ = userData;
}

void WebApiClient::SetProxyType(int type) {
  static const long kTypes[] = {CURLPROXY_HTTP, CURLPROXY_SOCKS5, CURLPROXY_SOCKS4A, CURLPROXY_SOCKS4};
  // type indexes kTypes, so values outside 0..3 are rejected before the lookup.
  if (!curl_ || type < 0 || type > 3) return;
  curl_easy_setopt(curl_, CURLOPT_PROXYTYPE, kTypes[type]);
}

void WebApiClient::SetProxy(const std::string& host, const std::string& port) {
  // The joined string is cut to kMaxPathBytes and kept in a member that outlives the call.
  proxy_ = (host + ":" + port).substr(0, kMaxPathBytes);
  if (curl_) curl_easy_setopt(curl_, CURLOPT_PROXY, proxy_.c_str());
}

void WebApiClient::SetProxyAuth(const std::string& user, const std::string& password) {
  proxyAuth_ = (user + ":" + password).substr(0, kMaxPathBytes);
  if (curl_) curl_easy_setopt(curl_, CURLOPT_PROXYUSERPWD, proxyAuth_.c_str());
}

std::string WebApiClient::GetResponseText() const {
  std::string text;
  text.reserve(response_.size());
  size_t next = 0;
  // Terminate always appends at the current end, so terminators_ ascends and one forward cursor
  // suffices; "ab\0cd\0" with {2,5} yields "abcd".
  for (size_t i = 0; i < response_.size(); ++i) {
    if (next < terminators_.size() && terminators_[next] == i) {
      ++next;
      continue;
    }
    text.push_back(response_[i]);
  }
  return text;
}

void WebApiClient::ClearResponse() {
  response_.clear();
  terminators_.clear();
}

void WebApiClient::Terminate() {
  // The position is taken before the push so it indexes the zero byte itself.
  terminators_.push_back(response_.size());
  response_.push_back('\0');
}

size_t WebApiClient::WriteToResponse(char* data, size_t size, size_t count, void* client) {
  size_t bytes = size * count;
  // libcurl aborts on any return other than size*count; an empty chunk returns 0, which matches.
  if (bytes == 0) return 0;
  auto* self = static_cast<WebApiClient*>(client);
  self->response_.insert(self->response_.end(), data, data + bytes);
  return bytes;
}

size_t WebApiClient::WriteToFile(char* data, size_t size, size_t count, void* file) {
  // With item size 1 the count returned is bytes written, so a short write makes libcurl abort the
  // download.
  return std::fwrite(data, 1, size * count, static_cast<FILE*>(file));
}

void WebApiClient::ApplyTls() {
  if (!verifyTls) {
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
    return;
  }
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
  // The bundle is looked for in the running program's directory; if that lookup fails, folder
  // stays empty and base becomes "/".
  char folder[260] = {};
  libutil::GetModuleDirectory(folder, sizeof(folder));
  std::string base(folder);
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  if (base.empty() || base.back() != '/') base += '/';
  std::string candidate;
  bool found = false;
  // An explicit caFileName is tried alone, without falling back to the built-in names.
  if (!caFileName.empty()) {
    candidate = (base + caFileName).substr(0, kMaxPathBytes);
    found = libutil::FileExists(candidate.c_str());
  } else {
    for (const char* name : kWebApiCaBundleNames) {
      candidate = (base + name).substr(0, kMaxPathBytes);
      if (libutil::FileExists(candidate.c_str())) {
        found = true;
        break;
      }
    }
  }
  // When no file was found, the last candidate tried is still set as CAINFO.
  if (!found) libutil::TracePrint("crt file missing!\n");
  curl_easy_setopt(curl_, CURLOPT_CAINFO, candidate.c_str());
}

void WebApiClient::SetCommonOptions() {
  // url_ must be set before, by SetUrl or a fail-over loop; it stays unchanged through the
  // transfer.
  curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
  ApplyTls();
  curl_easy_setopt(curl_, CURLOPT_HEADER, 0L);
  if (progress_) {
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, progress_);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, progressData_);
  }
  curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WebApiClient::WriteToResponse);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  // With timeout 0 the handle keeps whatever whole-transfer limit it had; libcurl's default is
  // none.
  if (timeout != 0) curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  // A stalled endpoint must not hold a caller for long before the transfer even starts.
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, userAgent.c_str());
  // NOSIGNAL stops libcurl from using signals for its timeouts, which transfers on worker threads
  // need.
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
}

template <class Body>
bool WebApiClient::Post(const char* what, Body setBody) {
  if (!curl_) return false;
  SetCommonOptions();
  // setBody attaches the body and returns the function that detaches and frees it; that must run
  // after perform, since libcurl reads the body during the transfer.
  auto cleanup = setBody();
  CURLcode code = curl_easy_perform(curl_);
  cleanup();
  // Every attempt, failed or not, ends with a zero byte in response_.
  Terminate();
  if (code == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    // Only the transport counts: a completed transfer is a success whatever its status.
    if (status != 0 && status != 200) libutil::TracePrint("http status code: %ld\n", status);
    return true;
  }
  // A later success does not clear this text; it holds the latest failure.
  lastError_ = curl_easy_strerror(code);
  libutil::TracePrint("error curl %s: %s\n", what, lastError_.c_str());
  return false;
}

bool WebApiClient::PostForm() {
  return Post("post", [this] {
    curl_mime* mime = curl_mime_init(curl_);
    for (const WebApiFormField& field : fields_) {
      curl_mimepart* part = curl_mime_addpart(mime);
      curl_mime_name(part, field.name.c_str());
      if (field.is_file) {
        // The file is read during the transfer, so it must exist when perform runs.
        curl_mime_filedata(part, field.value.c_str());
      } else {
        curl_mime_data(part, field.value.data(), field.value.size());
      }
    }
    curl_easy_setopt(curl_, CURLOPT_MIMEPOST, mime);
    return [this, mime] {
      // Detaching first leaves the handle no dangling pointer for its next transfer.
      curl_easy_setopt(curl_, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
      curl_mime_free(mime);
    };
  });
}

bool WebApiClient::PostJson(const std::string& body) {
  return Post("post", [this, &body] {
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "charsets: utf-8");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    // POSTFIELDS reads the caller's string in place; body is captured by reference and lives
    // across the whole Post.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    return [this, headers] {
      curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
      // Clearing both options keeps a later transfer from reusing freed headers or the caller's
      // string.
      curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      curl_slist_free_all(headers);
    };
  });
}

// Get sets its options itself instead of calling SetCommonOptions: it follows up to five
// redirects, installs no progress callback and uses no CA file.
bool WebApiClient::Get() {
  if (!curl_) return false;
  curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl_, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl_, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl_, CURLOPT_HEADER, 0L);
  curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
  if (timeout != 0) curl_easy_setopt(curl_, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(connectTimeout));
  curl_easy_setopt(curl_, CURLOPT_USERAGENT, userAgent.c_str());
  // An empty or unopenable output path sends the body to response_ instead, which unlike the posts
  // is cleared first.
  FILE* file = outputPath.empty() ? nullptr : std::fopen(outputPath.c_str(), "wb");
  if (file) {
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WebApiClient::WriteToFile);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, file);
  } else {
    ClearResponse();
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &WebApiClient::WriteToResponse);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  }
  CURLcode code;
  // An exception escaping the transfer becomes a failure code, so the file still gets closed.
  try {
    code = curl_easy_perform(curl_);
  } catch (...) {
    libutil::TracePrint("exception at curl_easy_perform\n");
    code = CURLE_FAILED_INIT;
  }
  if (file) {
    std::fclose(file);
  } else {
    // Only the in-memory path gets a zero byte; a file holds exactly the bytes received.
    Terminate();
  }
  if (code == CURLE_OK) return true;
  libutil::TracePrint("error curl get: %s\n", curl_easy_strerror(code));
  return false;
}

bool WebApiClient::PostFormWithFailover() {
  if (!selector_) return false;
  // Next returns the preferred entry while it is available, so only MarkFailed moves the loop on;
  // each entry is tried once and -1 ends it.
  for (int i = selector_->Next(); i != -1; i = selector_->Next()) {
    std::string url = selector_->GetUrl(i);
    // The index set by SetIndex goes into every URL tried.
    if (!selector_->GetIndex().empty()) url += "?index=" + selector_->GetIndex();
    url_ = url;
    if (PostForm()) return true;
    // The mark stays in the selector, so later calls on this client skip that URL too.
    selector_->MarkFailed(i);
  }
  libutil::TracePrint("Error: there is no available url");
  return false;
}

bool WebApiClient::PostJsonWithFailover(const std::string& body) {
  if (!selector_) return false;
  for (int i = selector_->Next(); i != -1; i = selector_->Next()) {
    std::string url = selector_->GetUrl(i);
    if (!selector_->GetIndex().empty()) url += "?index=" + selector_->GetIndex();
    url_ = url;
    if (PostJson(body)) return true;
    selector_->MarkFailed(i);
  }
  libutil::TracePrint("Error: there is no available url");
  return false;
}

bool WebApiClientW::Get() {
  // The wide path overwrites outputPath on every call.
  outputPath = platform::ToNativePath(outputPathW);
  return WebApiClient::Get();
}
