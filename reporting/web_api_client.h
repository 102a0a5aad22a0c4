// A small HTTP client around one libcurl easy handle for the maker's regional web API:
// multipart and JSON posts, GETs, and fail-over across the regional endpoints.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reporting/web_api_url_selector.h"

struct WebApiFormField {
  std::string name;
  std::string value;
  bool is_file = false;  // true: value is a path whose content is uploaded
};

// The eight certificate-bundle file names looked for beside the program when TLS checks are on.
extern const char* const kWebApiCaBundleNames[8];

// "https://" + host + "/api/" + apiPath + "/"
std::string MakeWebApiUrl(const std::string& host, const std::string& apiPath);

class WebApiClient {
 public:
  using ProgressFunction = curl_xferinfo_callback;

  // The regional endpoints of the deployment (the test host for every region when test is set).
  WebApiClient(const std::string& apiPath, const std::string& preferredRegion, bool test);
  // A selector over the given region -> URL map.
  WebApiClient(const std::map<std::string, std::string>& urls, const std::string& preferredRegion);
  ~WebApiClient();
  WebApiClient(const WebApiClient&) = delete;
  WebApiClient& operator=(const WebApiClient&) = delete;

  void AddFormField(const std::string& name, const std::string& value, bool is_file);
  void SetIndex(const std::string& index);
  void SetUrl(const std::string& url) { url_ = url; }
  void SetProgressCallback(ProgressFunction function, void* userData);
  // 0 HTTP, 1 SOCKS5, 2 SOCKS4A, 3 SOCKS4; other values change nothing.
  void SetProxyType(int type);
  void SetProxy(const std::string& host, const std::string& port);
  void SetProxyAuth(const std::string& user, const std::string& password);

  bool PostForm();
  bool PostJson(const std::string& body);
  bool Get();
  bool PostFormWithFailover();
  bool PostJsonWithFailover(const std::string& body);

  // The bytes received so far (every transfer appends; nothing clears them but ClearResponse).
  std::string GetResponseText() const;
  void ClearResponse();
  std::string GetLastErrorText() const { return lastError_; }
  void SetLastErrorText(const std::string& text) { lastError_ = text; }

  const std::string& GetUrl() const { return url_; }
  const WebApiUrlSelector* selector() const { return selector_.get(); }

  // Plain settings the owner sets directly.
  bool verifyTls = false;
  int timeout = 0;          // whole transfer, seconds; 0 = none
  int connectTimeout = 10;  // connection set-up, seconds; always applied
  std::string userAgent = "Tarvex";
  std::string caFileName;   // empty = look through kWebApiCaBundleNames
  std::string outputPath;   // target file of Get

 private:
  template <class Body>
  bool Post(const char* what, Body setBody);
  void SetCommonOptions();
  void ApplyTls();
  void Terminate();
  static size_t WriteToResponse(char* data, size_t size, size_t count, void* client);
  static size_t WriteToFile(char* data, size_t size, size_t count, void* file);

  CURL* curl_ = nullptr;
  std::vector<WebApiFormField> fields_;
  std::string url_;
  std::vector<char> response_;
  std::vector<size_t> terminators_;  // positions of the zero bytes appended after transfers
  ProgressFunction progress_ = nullptr;
  void* progressData_ = nullptr;
  std::string lastError_;
  std::string proxy_;
  std::string proxyAuth_;
  std::unique_ptr<WebApiUrlSelector> selector_;
};

// The wide variant: Get writes to a wide output path; it keeps no last error text of its own
// use.
class WebApiClientW : public WebApiClient {
 public:
  using WebApiClient::WebApiClient;

  bool Get();

  std::wstring outputPathW;  // target file of Get
};
