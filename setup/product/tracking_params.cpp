/*
 * Builds the tracking parameters of the installer's web pages and splices them into URLs. Each
 * function assembles one parameter string and puts it straight after the URL's '?', either through
 * InsertUrlParams or, in AppendTrackParamsTo, by the same replacement, so when calls are chained
 * the last call's parameters come first in the query.
 */
#include "setup/product/tracking_params.h"

#include <algorithm>

#include "foundation/string_helpers.h"
#include "platform/ascii_case.h"

namespace {

// The brand and product code are names: ASCII case, whatever the locale.
std::string Lower(std::string text) { return platform::AsciiLowered(std::move(text)); }

}  // namespace

std::string InsertUrlParams(const std::string& url, const std::string& params) {
  // With url "a?x=1" and params "p=2" the result is "a?p=2&x=1"; every '?' in the URL, a later one
  // too, gets the params.
  if (url.find('?') == std::string::npos) return url + "?" + params;
  std::string result = url;
  ReplaceAll(result, "?", "?" + params + "&");
  return result;
}

std::string AppendClientParamsTo(const std::string& url, const std::string& machineId, const std::string& token) {
  // Encoded by size rather than up to a zero byte, so the whole machine id string is encoded.
  const std::string encoded =
      UrlEncode(Base64Encode(reinterpret_cast<const unsigned char*>(machineId.data()),
                             static_cast<unsigned>(machineId.size())));
  std::string params = "client_m=" + encoded;
  if (!token.empty()) params += "&client_t=" + token;
  return InsertUrlParams(url, params);
}

std::string AppendTrackParamsTo(const std::string& url, const TrackingValues& values, bool popup, int kind,
                                const std::string& suffix) {
  std::string result = url;
  // Adding the '?' first makes a URL without one end as "page?c_bm=...&", with a trailing '&'.
  if (result.find('?') == std::string::npos) result += "?";
  const std::string brand = Lower(values.brand);
  const std::string code = Lower(values.productCode);
  std::string params = "c_bm=" + brand + "&c_app=" + code + "&c_sys=" + (values.package64 ? "x64" : "x86") +
                       (popup ? "&c_dt=popup" : "&c_dt=click") +
                       (values.install ? "&c_wh=install" : "&c_wh=uninstall");
  // Checks the incoming url: a URL already carrying a c_ad tag keeps it, and kind and suffix are
  // then ignored.
  if (url.find("&c_ad=") == std::string::npos) {
    params += "&c_ad=" + brand + "_" + code;
    if (kind == 1) {
      params += "_thankyou";
    } else if (kind == 2) {
      params += "_intsall_old";
    } else if (kind == 3) {
      params += "_" + suffix;
    }
  }
  std::string version = values.version;
  version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
  params += "&c_ver=" + version;
  ReplaceAll(result, "?", "?" + params + "&");
  return result;
}

std::string AppendAppFromParamTo(const std::string& url, const std::string& appFrom) {
  if (appFrom.empty()) return url;
  return InsertUrlParams(url, "c_app_from=" + appFrom);
}
