/*
 * Creates, copies, deletes and lists folders named by ANSI paths, converting each to a native path
 * first and, for most calls, dropping trailing "/" with Trimmed. The recursive helpers CopyTree
 * and TreeHasNoFiles walk platform directory listings, and FindFilesA tests entry names against a
 * wildcard mask with Matches. The executable's path comes from the /proc/self/exe link, and
 * GetModuleDirectory cuts it back to its folder.
 */
#include "foundation/utility/folder_functions.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "foundation/folders.h"
#include "foundation/utility/native_path.h"
#include "foundation/utility/path_functions.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/folder_tree.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace libutil {
namespace fs = std::filesystem;

namespace {

bool Matches(const char* pattern, const char* name) {
  // "*.*" stands for every name, with or without a dot.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Case-sensitive matching that, on a mismatch, returns to the last "*" and lets it take one more
  // character. Example: "a*c" against "abxc": "a" matches and "*" is noted; "c" then fails against
  // "b" and "x", so the "*" grows until "c" meets "c". The name ends with the pattern used up, so
  // it matches.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (star) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool CopyTree(const std::string& src, const std::string& dst, bool flat) {
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(src, &entries)) return false;
  bool ok = true;
  for (const auto& e : entries) {
    const std::string from = src + "/" + e.name;
    const std::string to = dst + "/" + e.name;
    std::error_code ec;
    if (e.isDirectory && !flat) {
      // ok is tested last so an earlier failure does not stop later entries from being copied; a
      // folder that cannot be made skips its contents.
      ok = platform::MakeDirectory(to) && CopyTree(from, to, false) && ok;
    } else if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) {
      ok = false;
    }
  }
  return ok;
}

bool TreeHasNoFiles(const std::string& folder) {
  std::vector<platform::DirectoryEntry> entries;
  // A folder that cannot be listed counts as holding files.
  if (!platform::ListDirectory(folder, &entries)) return false;
  for (const auto& e : entries) {
    // Any entry that is not a folder ends the walk with false, while an empty folder holds no
    // files.
    if (!e.isDirectory || !TreeHasNoFiles(folder + "/" + e.name)) return false;
  }
  return true;
}

// Trailing "/" are dropped but a lone "/" stays, so the root remains a usable path.
std::string Trimmed(std::string native) {
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  return native;
}

bool CopyOut(const std::string& text, char* out, size_t size) {
  if (!out || size == 0) return false;
  // Empty text also fails, and a text needs a size of at least its length + 1; on failure out is
  // left empty.
  if (text.empty() || text.size() >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool CreateFolderA(const char* path) {
  const std::string native = Trimmed(AnsiPathToNative(path));
  return !native.empty() && platform::MakeDirectory(native);
}

int MakeDirsA(const char* path) {
  // A null path or one over 260 bytes returns 0 without creating anything.
  if (!path || std::strlen(path) > 260) return 0;
  const std::string native = AnsiPathToNative(path);
  int result = 0;
  // Each "/" not following another "/" ends a prefix to create, and i starts at 1 so a leading "/"
  // is not one. Example: "a/b//c" creates "a" and "a/b", while "c" after the last "/" is not
  // created. Only the last attempt decides the result.
  for (size_t i = 1; i < native.size(); ++i) {
    if (native[i] != '/' || native[i - 1] == '/') continue;
    result = platform::MakeDirectory(native.substr(0, i)) ? 1 : 0;
  }
  return result;
}

bool CopyFolderTreeA(const char* src, const char* dst, bool flat) {
  const std::string from = Trimmed(AnsiPathToNative(src));
  const std::string to = Trimmed(AnsiPathToNative(dst));
  if (from.empty() || to.empty()) return false;
  return CopyTree(from, to, flat);
}

bool DeleteFolderTreeA(const char* path, int type) {
  const std::string native = AnsiPathToNative(path);
  if (native.empty() || type < 0 || type > 2) return false;
  // Files are deleted unless type is 2, and folders are removed unless type is 1.
  return platform::DeleteTreeParts(native, type != 2, type != 1);
}

bool HasNoFilesA(const char* path) {
  const std::string native = Trimmed(AnsiPathToNative(path));
  return !native.empty() && TreeHasNoFiles(native);
}

void FindFilesA(const char* pattern, std::vector<std::string>* out, bool fullPaths) {
  if (!out) return;
  out->clear();
  if (!pattern || !*pattern) return;
  const std::string native = AnsiPathToNative(pattern);
  const size_t slash = native.find_last_of('/');
  // The folder part keeps its "/" so folder + name forms a path; without any "/" the current
  // folder "." is listed and names carry no folder.
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(folder.empty() ? "." : folder, &entries)) return;
  for (const auto& e : entries) {
    if (!Matches(mask.c_str(), e.name.c_str())) continue;
    out->push_back(NativePathToAnsi(fullPaths ? folder + e.name : e.name));
  }
}

bool CreateUniqueTempFolder(std::string* out) {
  if (!out) return false;
  char prefix[16];
  // The tick count in hexadecimal becomes the new folder's name prefix.
  std::snprintf(prefix, sizeof(prefix), "%x", platform::GetTickCount());
  const std::string made = platform::CreateUniqueTempFolder("", prefix);
  if (made.empty()) return false;
  *out = NativePathToAnsi(made) + "/";
  return true;
}

bool GetDocumentsSubFolderA(const char* sub, std::string* out) {
  if (!out) return false;
  out->clear();
  wchar_t docs[kMaxPath];
  // A null sub is taken as empty text.
  if (!GetDocumentsFolder(docs)) return false;
  *out = NativePathToAnsi(platform::ToNativePath(docs)) + "/" + (sub ? sub : "") + "/";
  return true;
}

std::string GetLocalAppDataShortPath() {
  return NativePathToAnsi(platform::GetKnownFolderPath(platform::KnownFolder::LocalData));
}

bool GetModuleFilePath(void* instance, char* out, size_t size) {
  std::error_code ec;
  // The link reads as the running executable's path, and instance plays no part.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) {
    if (out && size > 0) out[0] = '\0';
    return false;
  }
  return CopyOut(NativePathToAnsi(exe.string()), out, size);
}

bool GetModuleFilePathA(char* out, size_t size) { return GetModuleFilePath(nullptr, out, size); }

bool GetModuleDirectory(char* out, size_t size) {
  char path[260];
  if (!GetModuleFilePath(nullptr, path, sizeof(path))) {
    if (out && size > 0) out[0] = '\0';
    return false;
  }
  // GetPathDirectory keeps the final separator and leaves out empty when the folder does not fit.
  GetPathDirectory(path, out, size);
  return true;
}

}  // namespace libutil
