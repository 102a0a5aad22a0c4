// Builds the 7-Zip argument vectors, runs AloneMain in-process and handles the temporary
// archive of an extraction from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/i7z_file_info_callback.h"

class C7zRunner {
 public:
  explicit C7zRunner(I7zFileInfoCallback* callback = nullptr) : callback_(callback) {}

  // "x" archive "-o"folder ["-p"password]. true only when 7-Zip finished without an error,
  // so a damaged archive, a wrong password or a full disk never passes as success.
  bool Extract(const char* outputFolder, const char* archivePath, const char* password);
  // false for a null folder; a missing archive reports 263 with "File path not exists : " + path.
  bool UnpackFromFile(const char* archivePath, const char* outputFolder, const char* password, std::string& errorText);
  // Writes the bytes to "7ZFile.7z" in a new private temporary folder and extracts it; with
  // deleteTemporary the folder is removed afterwards. releaseBytes, when given, runs as soon
  // as the bytes are no longer read (the archive written or its write failed), so the caller
  // can free them before the decoder takes its memory.
  bool UnpackFromBuffer(const void* bytes, size_t size, const char* outputFolder, const char* password,
                        std::string& errorText, bool deleteTemporary, const std::function<void()>& releaseBytes = {});
  // "a" archive folder + "/*" ["-p"password] plus extra switches; true when 7-Zip succeeded.
  bool Pack(const char* folder, const char* archivePath, const char* password, const char* const* extraSwitches = nullptr);

  // Deletes a folder tree without following links: mode 0 files and folders, 1 files
  // only, 2 the (emptied) folders only.
  static void DeleteTempTree(const std::string& folder, int mode);
  // Creates every folder prefix of the path that ends at a "/" ("\" when there is no "/").
  static bool MakeDirs(const std::string& path);
  static bool IsDirectory(const std::string& path);

  I7zFileInfoCallback* GetCallback() const { return callback_; }
  // The path of the last temporary archive (tests look at it).
  const std::string& LastTemporaryFolder() const { return lastTemporaryFolder_; }

 private:
  int RunAloneMain(const std::vector<std::string>& arguments);

  I7zFileInfoCallback* callback_;
  std::string lastTemporaryFolder_;
};

void RunnerResultCallback(void* context, int code);
void RunnerProgressCallback(void* context, uint32_t low, uint32_t high);
