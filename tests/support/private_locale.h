// A locale of the test's own for the process while the object lives (LC_CTYPE only): compiled
// with localedef from the locales package's sources into a temporary folder that LOCPATH
// names, so that the machine need not have generated it. The end restores LC_CTYPE and
// LOCPATH and deletes the folder.
#pragma once

#include <optional>
#include <string>

class PrivateLocale {
 public:
  // name: "language_TERRITORY.charmap", as "tr_TR.UTF-8".
  explicit PrivateLocale(const std::string& name);
  ~PrivateLocale();
  PrivateLocale(const PrivateLocale&) = delete;
  PrivateLocale& operator=(const PrivateLocale&) = delete;

  // Whether LC_CTYPE is the locale now; why not otherwise.
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

 private:
  std::string folder_;
  std::string error_;
  std::string savedCType_;
  std::optional<std::string> savedLocPath_;
};
