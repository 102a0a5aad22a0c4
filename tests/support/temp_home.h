// A temporary HOME (with XDG variables under it) for tests that touch known folders,
// the registry store or the log; restores the environment and removes the folder. A removed
// folder that is back when the test program ends fails it: something outlived its test.
#pragma once

#include <string>
#include <vector>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

  // Sets any environment variable (SUDO_UID, say) for the test's lifetime: its first value
  // is kept and restored on destruction.
  void Set(const std::string& name, const std::string& value);

 private:
  void Save(const std::string& name);

  std::string path_;
  std::string test_;
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

// A TempHome whose desktop, documents and system data folders are pinned inside it too.
class SandboxHome : public TempHome {
 public:
  SandboxHome();

  const std::string& Root() const { return path(); }
  std::string Path(const std::string& relative) const { return *this / relative; }
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file, creating nothing above it.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
