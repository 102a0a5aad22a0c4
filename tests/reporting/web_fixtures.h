// Shared pieces of the web-reporting tests: a captured log function, a temporary working
// directory, the loopback host override, TMPDIR for one test and a zip reader.
#pragma once

#include <unzip.h>

#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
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

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The entries (name, bytes) of a zip archive, in archive order.
inline ZipEntries ReadZipFile(const std::string& path) {
  ZipEntries entries;
  unzFile zip = unzOpen(path.c_str());
  if (!zip) return entries;
  for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
    char name[256];
    unz_file_info info;
    unzGetCurrentFileInfo(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0);
    std::string data(info.uncompressed_size, '\0');
    unzOpenCurrentFile(zip);
    int read = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), static_cast<unsigned>(data.size()));
    unzCloseCurrentFile(zip);
    data.resize(read < 0 ? 0 : static_cast<size_t>(read));
    entries.emplace_back(name, data);
  }
  unzClose(zip);
  return entries;
}

inline ZipEntries ReadZipBytes(const std::string& bytes, const std::string& scratch) {
  if (!WriteFileBytes(scratch, bytes)) return {};
  return ReadZipFile(scratch);
}

// TMPDIR pointed into a temporary folder for one test.
class TempDirScope {
 public:
  explicit TempDirScope(const std::string& path) {
    const char* old = std::getenv("TMPDIR");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TempDirScope() {
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string saved_;
};
