// Collects the process log's records (as the line callback sees them) while it lives, and
// can hold the thread that writes a chosen record until the test lets it go on.
#pragma once

#include <string>
#include <vector>

class LogLines {
 public:
  LogLines();
  ~LogLines();  // lets a held thread go on
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The records so far, in order, without the time prefix.
  std::vector<std::string> Lines() const;
  // Forgets the records so far.
  void Clear();
  // The next record that contains text holds its writer (after it is recorded) until Release.
  void HoldAt(const std::string& text);
  // Whether a writer is held now.
  bool Holding() const;
  void Release();
};
