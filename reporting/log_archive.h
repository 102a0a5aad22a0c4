// The zipped logs that go with a report after a failure.
#pragma once

#include <string>

// The log archive beside the install log: every ".log" in the path becomes ".zip".
std::string MakeLogArchivePath(const std::string& logPath);
// The temporary-folder log that goes into the archive: the user's temporary folder +
// "lxcheck.log"; empty when the temporary folder cannot be determined.
std::string GetTempCheckLogPath();
// Writes the archive: "lxcheck.log" (only a regular file, never through a link) and
// "install.log". Returns the archive path.
std::string WriteLogArchive(const std::string& logPath);
