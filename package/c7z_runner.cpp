/*
 * Runs 7-Zip's command-line main inside this process: the arguments are built as strings, and this
 * runner goes in as the context of two free callbacks that forward result codes and progress to
 * its I7zFileInfoCallback. Extraction from memory first writes the bytes to a temporary archive in
 * a new folder, extracts that archive, then optionally removes the folder.
 */
#include "package/c7z_runner.h"

#include <vector>

#include "foundation/log.h"
#include "package/alone_main.h"
#include "package/alone_console.h"
#include "platform/file.h"

namespace {

std::string ModulePath() {
  std::string path;
  // argv[0] is this executable's path, or "lumenix" when the link cannot be read.
  if (!platform::ReadSymbolicLink("/proc/self/exe", &path)) path = "lumenix";
  return path;
}

}  // namespace

// context must be a C7zRunner; a null context or a runner without a callback drops the report.
void RunnerResultCallback(void* context, int code) {
  if (!context) return;
  auto* runner = static_cast<C7zRunner*>(context);
  if (runner->GetCallback()) runner->GetCallback()->OnError(code);
}

void RunnerProgressCallback(void* context, uint32_t low, uint32_t high) {
  if (!context) return;
  auto* runner = static_cast<C7zRunner*>(context);
  if (runner->GetCallback()) runner->GetCallback()->OnProgress(low, high);
}

int C7zRunner::RunAloneMain(const std::vector<std::string>& arguments) {
  // AloneMain needs writable char pointers, so it gets copies that live until it returns, with
  // argv[argc] null as the C convention expects.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return AloneMain(static_cast<int>(copies.size()), argv.data(), this, RunnerResultCallback, RunnerProgressCallback);
}

bool C7zRunner::Extract(const char* outputFolder, const char* archivePath, const char* password) {
  // Example: folder "/out", archive "a.7z", password "pw" give {exe, "x", "a.7z", "-o/out",
  // "-ppw"}; an empty password adds no switch.
  std::vector<std::string> arguments{ModulePath(), "x", archivePath ? archivePath : "",
                                     std::string("-o") + (outputFolder ? outputFolder : "")};
  if (password && *password) arguments.push_back(std::string("-p") + password);
  const int exitCode = RunAloneMain(arguments);
  if (exitCode != 0) WriteLog("7-Zip exit code %d.\n", exitCode);
  return exitCode == 0;
}

bool C7zRunner::UnpackFromFile(const char* archivePath, const char* outputFolder, const char* password,
                               std::string& errorText) {
  // A null folder fails with no error text and no callback report.
  if (!outputFolder) return false;
  const std::string path = archivePath ? archivePath : "";
  if (!platform::PathExists(path)) {
    RunnerResultCallback(this, alone::kRunnerFailure);
    errorText = "File path not exists : " + path;
    return false;
  }
  if (!Extract(outputFolder, path.c_str(), password)) {
    errorText = "7-Zip reported errors extracting " + path;
    return false;
  }
  return true;
}

bool C7zRunner::UnpackFromBuffer(const void* bytes, size_t size, const char* outputFolder, const char* password,
                                 std::string& errorText, bool deleteTemporary,
                                 const std::function<void()>& releaseBytes) {
  if (!bytes || !outputFolder) return false;
  // A private folder (mode 0700, unpredictable name) so no other user can plant or read the archive.
  const std::string folder = platform::CreateUniqueTempFolder("", "lumenix7z.");
  // Recorded even when empty, so a failed creation leaves an empty LastTemporaryFolder.
  lastTemporaryFolder_ = folder;
  const std::string sevenZipFolder = folder.empty() ? std::string() : folder + "/_7z/";
  // MakeDirs returns the result of creating the innermost "_7z" folder only.
  if (folder.empty() || !MakeDirs(sevenZipFolder)) {
    if (!folder.empty()) DeleteTempTree(folder + "/", 0);
    RunnerResultCallback(this, alone::kRunnerFailure);
    errorText = "Write 7z file error";
    return false;
  }
  const std::string archive = sevenZipFolder + "7ZFile.7z";
  WriteLog("begin run WriteFile!\n");
  platform::NativeFile file;
  const bool written = file.CreateNoFollow(archive, 0600) && file.Write(bytes, size);
  file.Close();
  // Runs whether or not the write succeeded, and always before extraction starts.
  if (releaseBytes) releaseBytes();
  if (!written) {
    DeleteTempTree(folder + "/", 0);
    RunnerResultCallback(this, alone::kRunnerFailure);
    errorText = "Write 7z file error";
    return false;
  }
  WriteLog("end run WriteFile!\n");
  const bool exists = platform::PathExists(archive);
  WriteLog("Temp File : %s, Flag : %d\n", archive.c_str(), exists ? 1 : 0);
  if (!exists) {
    RunnerResultCallback(this, alone::kRunnerFailure);
    errorText = "File path not exists : " + archive;
    return false;
  }
  WriteLog("begin run Unzip!\n");
  const bool extracted = Extract(outputFolder, archive.c_str(), password);
  WriteLog("end run Unzip!\n");
  // Without deleteTemporary the archive and its folder stay for LastTemporaryFolder to find.
  if (deleteTemporary) DeleteTempTree(folder + "/", 0);
  WriteLog("end remove temp dir!\n");
  if (!extracted) errorText = "7-Zip reported errors extracting the payload";
  return extracted;
}

bool C7zRunner::Pack(const char* folder, const char* archivePath, const char* password,
                     const char* const* extraSwitches) {
  std::vector<std::string> arguments{ModulePath(), "a", archivePath ? archivePath : "",
                                     std::string(folder ? folder : "") + "/*"};
  if (password && *password) arguments.push_back(std::string("-p") + password);
  // extraSwitches is a null-terminated array; null adds nothing.
  for (const char* const* s = extraSwitches; s && *s; ++s) arguments.push_back(*s);
  WriteLog("begin run alonemain!\n");
  const int exitCode = RunAloneMain(arguments);
  WriteLog("end run alonemain!\n");
  return exitCode == 0;
}

void C7zRunner::DeleteTempTree(const std::string& folder, int mode) {
  std::string base = folder;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::vector<platform::DirectoryEntry> entries;
  if (platform::ListDirectory(base, &entries)) {
    for (const auto& entry : entries) {
      const std::string path = base + "/" + entry.name;
      if (entry.isDirectory) {
        // Children are handled before their parent, so in mode 0 the folder is empty when its
        // removal comes; mode 2 deletes no files, so only folders already empty go, and any other
        // mode deletes nothing.
        DeleteTempTree(path + "/", mode);
      } else if (mode == 0 || mode == 1) {
        platform::DeleteFile(path);  // a link goes, never what it points to
      }
    }
  }
  if (mode == 0 || mode == 2) platform::RemoveEmptyDirectory(base);
}

bool C7zRunner::MakeDirs(const std::string& path) {
  const char separator = path.find('/') != std::string::npos ? '/' : '\\';
  bool result = false;
  // Starting at 1 skips the leading "/" of an absolute path. Example: "/tmp/a/b/" creates "/tmp",
  // "/tmp/a" and "/tmp/a/b"; without the trailing separator, "b" would not be created.
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != separator) continue;
    result = platform::MakeDirectory(path.substr(0, i));
  }
  // false when the path has no separator after its first character.
  return result;
}

bool C7zRunner::IsDirectory(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return platform::IsDirectory(p);
}
