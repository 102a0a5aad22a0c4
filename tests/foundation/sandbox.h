// A temporary HOME with its XDG variables, restored on destruction.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/file.h"

class SandboxHome {
 public:
  SandboxHome() {
    // Each instance gets its own fresh folder, so files and settings from one test never reach
    // another.
    root_ = platform::CreateUniqueTempFolder("", "lumenix-test-");
    Set("HOME", root_);
    Set("XDG_DATA_HOME", root_ + "/.local/share");
    Set("XDG_CONFIG_HOME", root_ + "/.config");
    Set("XDG_DATA_DIRS", root_ + "/usr-share");
    Set("XDG_DESKTOP_DIR", root_ + "/Desktop");
    Set("XDG_DOCUMENTS_DIR", root_ + "/Documents");
  }
  ~SandboxHome() {
    // Each variable gets back the value it had before its first Set, or is unset if it had none.
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Copies are refused because each copy would restore the variables and remove the folder on its
  // own.
  SandboxHome(const SandboxHome&) = delete;
  SandboxHome& operator=(const SandboxHome&) = delete;

  const std::string& Root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

  void Set(const std::string& name, const std::string& value) {
    // Only the first Set of a name records the old value, so repeated Sets still restore the value
    // from before the sandbox.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::string root_;
  std::map<std::string, std::optional<std::string>> saved_;
};
