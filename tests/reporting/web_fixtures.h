// Shared pieces of the web-reporting tests: a captured log function, a temporary working
// directory and the loopback host override.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "reporting/web_api_hosts.h"
#include "tests/support/temp_home.h"

class CapturedLog {
 public:
  static void Write(const char* format, ...) {
    char line[16384];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(Mutex());
    Store().push_back(line);
  }
  static std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(Mutex());
    return Store();
  }
  static void Clear() {
    std::lock_guard<std::mutex> lock(Mutex());
    Store().clear();
  }
  // How many lines start with the prefix.
  static int Count(const std::string& prefix) {
    int count = 0;
    for (const std::string& line : Lines()) count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Store() {
    static std::vector<std::string> lines;
    return lines;
  }
};

// A temporary HOME that is also the working directory for the test's life.
class TempWorkingDir {
 public:
  TempWorkingDir() : saved_(std::filesystem::current_path()) { std::filesystem::current_path(home_.path()); }
  ~TempWorkingDir() { std::filesystem::current_path(saved_); }
  const TempHome& home() const { return home_; }
  std::string operator/(const std::string& relative) const { return home_ / relative; }

 private:
  TempHome home_;
  std::filesystem::path saved_;
};

// Points the web hosts elsewhere for one test and puts them back afterwards.
class HostsScope {
 public:
  explicit HostsScope(const WebApiHosts& hosts) { SetWebApiHosts(hosts); }
  ~HostsScope() { SetWebApiHosts(saved_); }

 private:
  WebApiHosts saved_ = GetWebApiHosts();
};
