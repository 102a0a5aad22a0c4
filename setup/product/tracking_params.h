// Tracking parameters of the web pages the installer opens: the user's machine id and web
// token, the campaign values and where the installer came from. Each step puts its
// parameters at the front of the URL's query.
#pragma once

#include <string>

// The campaign values a page's URL carries.
struct TrackingValues {
  std::string brand;        // lower-cased when written
  std::string productCode;  // lower-cased when written
  bool package64 = false;
  bool install = true;      // false on the uninstall layouts
  std::string version;      // dots removed when written
};

// Puts params after every "?" of the URL ("?" + params + "&"), or appends "?" + params
// when the URL has none.
std::string InsertUrlParams(const std::string& url, const std::string& params);

// "client_m=" + the percent-encoded Base64 of the machine id, and "&client_t=" + token
// when the token is not empty.
std::string AppendClientParamsTo(const std::string& url, const std::string& machineId, const std::string& token);

// Kinds of the campaign tag: 1 thank-you page, 2 thank-you page after an earlier install,
// 3 the caller's suffix, anything else no tag beyond brand and product.
std::string AppendTrackParamsTo(const std::string& url, const TrackingValues& values, bool popup, int kind,
                                const std::string& suffix);

// "c_app_from=" + appFrom; an empty appFrom leaves the URL unchanged.
std::string AppendAppFromParamTo(const std::string& url, const std::string& appFrom);
