#include "reporting/log_archive.h"

#include <cstdio>

#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "package/jzip.h"
#include "platform/file.h"
#include "platform/safe_read.h"

std::string MakeLogArchivePath(const std::string& logPath) {
  std::string path = logPath;
  return ReplaceAll(path, ".log", ".zip");
}

std::string GetTempCheckLogPath() {
  std::string folder = platform::GetTempFolder();
  if (folder.empty()) return "";
  if (folder.back() != '/') folder += '/';
  return folder + "lxcheck.log";
}


std::string WriteLogArchive(const std::string& logPath) {
  const std::string archivePath = MakeLogArchivePath(logPath);
  JZip zip;
  zip.Create(AnsiToWide(archivePath).c_str(), "");  // its result does not matter: see the upload
  const std::string checkLog = GetTempCheckLogPath();
  std::string copyFolder;
  if (!checkLog.empty()) {
    // The temporary folder is shared: read the log only as a regular file, never through a
    // link, and zip a private copy of what was read.
    std::string bytes;
    if (platform::ReadRegularFileNoFollow(checkLog, &bytes)) {
      copyFolder = platform::CreateUniqueTempFolder("", "lxzip");
      const std::string copy = copyFolder + "/lxcheck.log";
      FILE* file = copyFolder.empty() ? nullptr : std::fopen(copy.c_str(), "wb");
      if (file) {
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        written = std::fclose(file) == 0 && written;
        if (written) zip.AddFile(AnsiToWide(copy).c_str(), L"lxcheck.log");
      }
    }
  }
  zip.AddFile(AnsiToWide(logPath).c_str(), L"install.log");
  zip.Close();
  if (!copyFolder.empty()) platform::DeleteTree(copyFolder);
  return archivePath;
}
