// Mirror probing: URL helpers, the backup-mirror markers, the size request, the capacity
// probe, the ping rules and the OS code that decides whether to ping.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "download/download_tuning.h"
#include "download/download_types.h"

// The substrings that identify the backup (CDN fallback) mirror, and the domain label stored
// for it, which contains one of them. Process-wide; tests point them at a loopback mirror.
void SetBackupMarkers(const std::vector<std::string>& markers, const std::string& label);
void ResetBackupMarkers();
std::string GetBackupLabel();
bool IsBackupUrl(const std::string& url);

// The text between the scheme and "/download/" (it keeps a ":port"), or empty.
std::string GetHostFromUrl(const std::string& url);
// The host part fit for name resolution and ping: no user info, no ":port", no path.
std::string GetPingHost(const std::string& domain);
// The port of a domain text ("host:8080" -> 8080), else the scheme's default.
uint16_t GetPortFromDomain(const std::string& domain, bool https);

// Windows identity code of the version provider (22 for 10.0); name may be null.
int GetOsNameAndCode(std::string* name);

// Sets the proxy of a libcurl handle when enabled.
void ApplyProxy(void* curl, const ProxyCfg& proxy);

// The probes CheckDownload makes; each may be replaced in tests.
struct MirrorProbes {
  // ICMP echo (or its fallback) to a dotted address; port is the mirror's.
  std::function<bool(const std::string& address, uint16_t port, uint32_t* ms)> echo;
  // HEAD size of a URL, -1 on failure.
  std::function<int64_t(const std::string& url)> remoteSize;
  // GET body of a URL, or "error".
  std::function<std::string(const std::string& url)> getText;
};

// The real probes: libcurl with the tuning's limits and the proxy, and the platform pinger.
MirrorProbes MakeCurlProbes(const DownloadTuning& tuning, const ProxyCfg& proxy);

int64_t GetDownloadFileLenth(const char* url, const DownloadTuning& tuning, const ProxyCfg& proxy);
std::string HttpGetText(const char* url, const DownloadTuning& tuning);
bool GetNetworkNotFull(const std::string& url, const MirrorProbes& probes);
bool PingHost(const std::string& url, uint32_t* ms, const MirrorProbes& probes);
