#include "tests/support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/file.h"
#include "platform/process.h"

namespace {
const char* const kVars[7] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                              "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "ProgramW6432"};
}

TempHome::TempHome() {
  path_ = platform::CreateUniqueTempFolder("", "lumenix-home-");
  for (const char* name : kVars) {
    Save(name);
    unsetenv(name);
  }
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (path_ + "/system-share:/usr/share").c_str(), 1);
  // An install stops the product's processes by name: only this test's own.
  platform::SetProcessSnapshotScope(path_ + "/");
}

TempHome::~TempHome() {
  platform::SetProcessSnapshotScope("");
  platform::DeleteTree(path_);
  for (const auto& saved : saved_) {
    if (saved.had) {
      setenv(saved.name.c_str(), saved.value.c_str(), 1);
    } else {
      unsetenv(saved.name.c_str());
    }
  }
}

void TempHome::Save(const std::string& name) {
  for (const auto& saved : saved_) {
    if (saved.name == name) return;
  }
  const char* value = std::getenv(name.c_str());
  saved_.push_back({name, value != nullptr, value ? value : ""});
}

void TempHome::Set(const std::string& name, const std::string& value) {
  Save(name);
  setenv(name.c_str(), value.c_str(), 1);
}

SandboxHome::SandboxHome() {
  Set("XDG_DATA_DIRS", path() + "/usr-share");
  Set("XDG_DESKTOP_DIR", path() + "/Desktop");
  Set("XDG_DOCUMENTS_DIR", path() + "/Documents");
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}
