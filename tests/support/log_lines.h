// Collects the process log's records (as the line callback sees them) while it lives.
#pragma once

#include <string>
#include <vector>

class LogLines {
 public:
  LogLines();
  ~LogLines();
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // The records so far, in order, without the time prefix.
  std::vector<std::string> Lines() const;
  // Forgets the records so far.
  void Clear();
};
