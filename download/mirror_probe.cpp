/*
 * Keeps a process-wide list of substrings that mark a backup mirror, takes mirror URLs apart into
 * host, ping host and port, and runs the libcurl requests behind the probes: HEAD for a size and
 * GET for a body. MakeCurlProbes wraps these and the platform pinger into MirrorProbes.
 * GetNetworkNotFull and PingHost reach the network only through that struct, so a test can replace
 * any probe. One mutex guards the markers and the label, so SetBackupMarkers can run while other
 * threads classify URLs.
 */
#include "download/mirror_probe.h"

#include <curl/curl.h>

#include <mutex>

#include "foundation/log.h"
#include "platform/icmp.h"
#include "platform/system.h"

namespace {

// The markers in force until SetBackupMarkers replaces them; ResetBackupMarkers restores these
// together with kDefaultLabel.
const std::vector<std::string> kDefaultMarkers = {"cdn.tarvex.example", "tarvex-cdn.example",
                                                  "dl.tarvex.example", "//backup."};
const char* const kDefaultLabel = "dl.tarvex.example";

// Every reader and writer of g_markers and g_label takes this lock, so a label and its markers
// change as one.
std::mutex g_markerMutex;
std::vector<std::string> g_markers = kDefaultMarkers;
std::string g_label = kDefaultLabel;

// Reports every byte as consumed, so libcurl does not abort the size request with a write error.
size_t DiscardWriteCallback(char*, size_t size, size_t count, void*) { return size * count; }

// Appends each chunk to the std::string given as CURLOPT_WRITEDATA.
size_t StringWriteCallback(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

void SetBackupMarkers(const std::vector<std::string>& markers, const std::string& label) {
  std::lock_guard<std::mutex> lock(g_markerMutex);
  g_markers = markers;
  g_label = label;
}

void ResetBackupMarkers() { SetBackupMarkers(kDefaultMarkers, kDefaultLabel); }

std::string GetBackupLabel() {
  std::lock_guard<std::mutex> lock(g_markerMutex);
  return g_label;
}

// Matches the substring anywhere in the URL, not only in the host. An empty marker is skipped,
// because an empty string would match every URL.
bool IsBackupUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(g_markerMutex);
  for (const std::string& marker : g_markers) {
    if (!marker.empty() && url.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string GetHostFromUrl(const std::string& url) {
  size_t scheme = url.find("https://");
  size_t schemeLength = 8;
  if (scheme == std::string::npos) {
    scheme = url.find("http://");
    schemeLength = 7;
  }
  if (scheme == std::string::npos) return {};
  const size_t begin = scheme + schemeLength;
  const size_t path = url.find("/download/", begin);
  if (path == std::string::npos) return {};
  return url.substr(begin, path - begin);
}

// First the path is cut at the first slash, then user info up to the last '@', then the port.
// Example: "u:p@[::1]:8443" becomes "[::1]:8443" and then "::1". A bracket that never closes gives
// empty.
std::string GetPingHost(const std::string& domain) {
  std::string host = domain;
  const size_t slash = host.find('/');
  if (slash != std::string::npos) host.erase(slash);
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host[0] == '[') {  // [v6]:port
    const size_t close = host.find(']');
    return close == std::string::npos ? std::string() : host.substr(1, close - 1);
  }
  const size_t colon = host.find(':');
  if (colon != std::string::npos) host.erase(colon);
  return host;
}

// Only a colon after the last ']' counts, so the colons inside an IPv6 literal are ignored. The
// port must be 1 to 5 digits in 1..65535. "[::1]:8443" gives 8443, while "[::1]" or "h:99999"
// gives the default.
uint16_t GetPortFromDomain(const std::string& domain, bool https) {
  std::string host = domain;
  const size_t slash = host.find('/');
  if (slash != std::string::npos) host.erase(slash);
  const size_t at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  const size_t bracket = host.rfind(']');
  const size_t colon = host.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    const std::string digits = host.substr(colon + 1);
    if (!digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos) {
      const unsigned long port = std::stoul(digits);
      if (port > 0 && port < 65536) return static_cast<uint16_t>(port);
    }
  }
  return https ? 443 : 80;
}

// Any combination not matched here returns code 0. PingHost checks against 22, the code set for
// major 10, minor 0.
int GetOsNameAndCode(std::string* name) {
  const platform::OsVersionInfo v = platform::GetOsVersionInfo();
  int code = 0;
  std::string text;
  const bool workstation = v.productType == 1;
  if (v.platformId == 0) {
    code = 1, text = "Win32s";
  } else if (v.platformId == 1) {
    // The second character of the service-pack text separates OSR2 and SE; a shorter text counts
    // as neither.
    const wchar_t second = v.servicePack.size() > 1 ? v.servicePack[1] : L'\0';
    if (v.major == 4 && v.minor == 0) {
      code = 2, text = "Windows 95";
      if (second == L'C' || second == L'B') code = 3, text += " OSR2";
    } else if (v.major == 4 && v.minor == 10) {
      code = 4, text = "Windows 98";
      if (second == L'A') code = 5, text += " SE";
    } else if (v.major == 4 && v.minor == 90) {
      code = 6, text = "Windows ME";
    }
  } else if (v.platformId == 2) {
    text = v.is64Bit ? "64bit System " : "32bit System ";
    if (v.major <= 4) {
      code = 7, text += "Windows NT";
    } else if (v.major == 5) {
      if (v.minor == 0) code = 8, text += "Windows 2000";
      else if (v.minor == 1) code = 9, text += "Windows XP";
      else if (v.minor == 2 && v.isServerR2) code = 12, text += "Windows Server 2003 R2";
      else if (v.minor == 2 && workstation && v.is64Bit) code = 10, text += "Windows XP 64-Bit Edition";
      else if (v.minor == 2) code = 11, text += "Windows Server 2003";
      else code = 10, text += "Windows XP 64-Bit";
    } else if (v.major == 6 && v.minor == 0) {
      code = workstation ? 13 : 14, text += workstation ? "Windows Vista" : "Windows Server 2008";
    } else if (v.major == 6 && v.minor == 1) {
      code = workstation ? 16 : 15, text += workstation ? "Windows 7" : "Windows Server 2008 R2";
    } else if (v.major == 6 && v.minor == 2) {
      code = workstation ? 18 : 17, text += workstation ? "Windows 8" : "Windows Server 2012";
    } else if (v.major == 6 && v.minor == 3) {
      code = 20, text += "Windows 8.1";
    } else if (v.major == 10 && v.minor == 0) {
      code = 22, text += "Windows 10";
    }
    if (v.major > 6 || (v.major == 6 && v.minor >= 2)) text += " Build " + std::to_string(v.build & 0xFFFF);
  }
  if (name != nullptr) *name = text;
  return code;
}

// Does nothing when the proxy is disabled or its type is neither 0 (HTTP) nor 1 (SOCKS5). libcurl
// copies string options, so the c_str of these locals is enough.
void ApplyProxy(void* handle, const ProxyCfg& proxy) {
  CURL* curl = static_cast<CURL*>(handle);
  if (curl == nullptr || proxy.enabled == 0) return;
  if (proxy.type == 0) curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  else if (proxy.type == 1) curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5));
  else return;
  const std::string hostPort = proxy.host + ":" + proxy.port;
  const std::string userPwd = proxy.user + ":" + proxy.password;
  curl_easy_setopt(curl, CURLOPT_PROXY, hostPort.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, userPwd.c_str());
}

// A HEAD request that follows redirects. It returns -1 on a curl failure, on a final status
// outside 2xx, or when libcurl reports no length. The handle is cleaned up on every path.
int64_t GetDownloadFileLenth(const char* url, const DownloadTuning& tuning, const ProxyCfg& proxy) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr || url == nullptr) {
    if (curl != nullptr) curl_easy_cleanup(curl);
    return -1;
  }
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, DiscardWriteCallback);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Downloader");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, tuning.probeConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, tuning.probeTimeoutMs);
  ApplyProxy(curl, proxy);
  const CURLcode result = curl_easy_perform(curl);
  curl_off_t length = -1;
  long status = 0;
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // Only a successful reply tells the file's size; an error page has a length too.
    if (status < 200 || status > 299) length = -1;
  }
  curl_easy_cleanup(curl);
  const int64_t size = result == CURLE_OK ? static_cast<int64_t>(length) : -1;
  WriteLog("Download_GetDownloadFileLenth : result(%d), url_err(%d).\n", static_cast<int>(size),
           static_cast<int>(result));
  return size;
}

// Uses the same time limits as the size request but no proxy. Any curl failure becomes the text
// "error", and an HTTP error status still returns its body.
std::string HttpGetText(const char* url, const DownloadTuning& tuning) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr || url == nullptr) {
    if (curl != nullptr) curl_easy_cleanup(curl);
    return "error";
  }
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, tuning.probeConnectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, tuning.probeTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, StringWriteCallback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return result == CURLE_OK ? body : std::string("error");
}

// The lambdas capture tuning and proxy by value, so the probes still work after the arguments are
// gone.
MirrorProbes MakeCurlProbes(const DownloadTuning& tuning, const ProxyCfg& proxy) {
  MirrorProbes probes;
  const uint32_t pingTimeout = tuning.pingTimeoutMs;
  probes.echo = [pingTimeout](const std::string& address, uint16_t port, uint32_t* ms) {
    platform::IcmpPinger pinger;
    platform::IcmpReply reply;
    if (!pinger.Ping(address.c_str(), port, &reply, pingTimeout)) return false;
    *ms = reply.roundTripMs;
    return true;
  };
  probes.remoteSize = [tuning, proxy](const std::string& url) {
    return GetDownloadFileLenth(url.c_str(), tuning, proxy);
  };
  probes.getText = [tuning](const std::string& url) { return HttpGetText(url.c_str(), tuning); };
  return probes;
}

// The backup mirror counts as having room without any request. For other mirrors, /flag.php is
// fetched over https and then over http, and room means a body of two or more characters that
// starts with '1'. A failed fetch returns "error", so it falls through.
bool GetNetworkNotFull(const std::string& url, const MirrorProbes& probes) {
  if (IsBackupUrl(url)) return true;
  const std::string host = GetHostFromUrl(url);
  if (host.empty()) return false;
  for (const char* scheme : {"https://", "http://"}) {
    const std::string body = probes.getText(scheme + host + "/flag.php");
    WriteLog("Download : GetNetworkNotFull IP(%s), Result(%s).\n", host.c_str(), body.c_str());
    if (body.size() >= 2 && body[0] == '1') return true;
  }
  return false;
}

// Below code 22 no ping is sent: success with 0 ms, so every mirror looks equally near.
bool PingHost(const std::string& url, uint32_t* ms, const MirrorProbes& probes) {
  if (GetOsNameAndCode(nullptr) < 22) {
    *ms = 0;
    return true;
  }
  const std::string domain = GetHostFromUrl(url);
  if (domain.empty()) return false;
  const std::string host = GetPingHost(domain);
  const uint16_t port = GetPortFromDomain(domain, url.rfind("https://", 0) == 0);
  // The host text is pinged first. If that fails, the platform's resolved address is pinged, and
  // an empty resolution fails.
  if (probes.echo(host, port, ms)) return true;
  const std::string address = platform::ResolveHostToIp(host);
  return !address.empty() && probes.echo(address, port, ms);
}
