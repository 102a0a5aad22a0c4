// Extraction of a whole 7z archive into a folder through the 7-Zip library ("x").
#pragma once

#include <string>

#include "package/alone_console.h"
#include "package/sevenzip_interfaces.h"

namespace sevenzip {

struct ExtractOptions {
  std::string archivePath;   // native UTF-8
  std::string outputFolder;  // native UTF-8; created when missing
  std::string password;
  bool passwordGiven = false;
};

struct ExtractOutcome {
  HRESULT result = kS_OK;     // a failing value: the library or our streams failed outright
  std::string message;        // what failed, for the console text
  bool archiveError = false;  // the archive could not be opened, or items failed
  unsigned itemErrors = 0;
};

ExtractOutcome ExtractArchive(const ExtractOptions& options, alone::PercentPrinter* printer);

// Asks for the password: the given one, else reports 260 and answers an empty one.
class PasswordSource {
 public:
  PasswordSource(std::string password, bool given) : password_(std::move(password)), given_(given) {}
  HRESULT Get(BSTR* out);
  bool Given() const { return given_; }
  const std::string& Password() const { return password_; }

 private:
  std::string password_;
  bool given_;
};

// Converts a FILETIME (100 ns steps since 1601) to Unix seconds and nanoseconds, and back.
void FileTimeToUnix(const FILETIME& time, int64_t* seconds, uint32_t* nanoseconds);
FILETIME UnixToFileTime(int64_t seconds, uint32_t nanoseconds);

}  // namespace sevenzip
