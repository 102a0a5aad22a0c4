// A temporary HOME (with XDG variables under it) for tests that touch known folders,
// the registry store or the log; restores the environment and removes the folder.
#pragma once

#include <string>

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  Saved saved_[7];
};

// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes a whole file, creating nothing above it.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
