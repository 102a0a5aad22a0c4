// Extraction of a whole 7z archive into a folder through the 7-Zip library ("x").
#pragma once

#include <cstdint>
#include <string>

#include "package/alone_console.h"
#include "package/sevenzip_interfaces.h"

namespace sevenzip {

// The memory the decoder may plan for. Left to itself, 7-Zip gives its multi-threaded LZMA2
// decoder a thread per core, each with a block buffer of 4x the dictionary and one for the
// packed block: about 2 GiB for the package maker's 32 MiB dictionary on 8 cores, for no
// gain, as writing the files sets the pace from two threads on. This budget holds exactly
// two such threads (2 x 265 MiB); a larger dictionary gets fewer threads, down to the
// single-threaded decoder, which needs little more than the dictionary.
constexpr uint64_t kDecoderMemoryBudget = 544ull << 20;

struct ExtractOptions {
  std::string archivePath;   // native UTF-8
  std::string outputFolder;  // native UTF-8; created when missing
  std::string password;
  bool passwordGiven = false;
  uint64_t decoderMemoryBudget = kDecoderMemoryBudget;  // 0: 7-Zip's own choice
};

// Hands the budget to an archive handler before it opens an archive (its "memuse" property);
// the handler's result (E_NOINTERFACE when it takes no properties).
HRESULT SetDecoderMemoryBudget(IUnknown* handler, uint64_t bytes);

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
