/*
 * Works out user and system folder paths, creates folder chains, joins paths, lists folders and
 * deletes entries. Every path is first normalised to forward slashes and then converted to native
 * text for the platform layer. Functions that fill a caller's buffer expect kMaxPath wide
 * characters and return 1/0 or true/false. The path-returning functions give an empty string when
 * a base folder cannot be found.
 */
#include "foundation/folders.h"

#include <cstdlib>
#include <cwchar>

#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace {


// Turns each backslash into a slash; the joining and splitting below depend on this form.
std::wstring Normalise(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'\\') c = L'/';
  }
  return path;
}

std::string Native(const std::wstring& path) { return platform::ToNativePath(Normalise(path)); }

// An empty path, or one of kMaxPath characters or more, writes an empty string and returns false,
// since the terminator must still fit.
bool CopyOut(const std::wstring& path, wchar_t* out) {
  if (!out) return false;
  if (path.empty() || path.size() >= static_cast<size_t>(kMaxPath)) {
    out[0] = 0;
    return false;
  }
  std::wmemcpy(out, path.c_str(), path.size() + 1);
  return true;
}

std::wstring KnownFolder(platform::KnownFolder folder) {
  return platform::FromNativePath(platform::GetKnownFolderPath(folder));
}

// An empty base gives empty. With create, only the folder part is made, never the leaf.
std::wstring FromFolder(const std::wstring& base, const wchar_t* sub, const wchar_t* leaf, bool create) {
  if (base.empty()) return {};
  std::wstring path = JoinPath(base, sub ? sub : L"");
  if (create) MakeDirs(path.c_str());
  if (leaf) path = JoinPath(path, leaf);
  return path;
}

void DeleteTreeIgnoringResult(const std::wstring& path) { platform::DeleteTree(Native(path)); }

}  // namespace

// Creates the prefix at each slash that does not follow another slash, then the full path unless
// it ends in a slash. Single failures are ignored, and only the final directory check counts.
// Example: "/a/b/c" makes "/a", "/a/b" and then "/a/b/c". "/" always counts.
int MakeDirs(const wchar_t* path) {
  if (!path) return 0;
  const std::wstring text = Normalise(path);
  if (text.size() > static_cast<size_t>(kMaxPath)) return 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == L'/' && text[i - 1] != L'/') platform::MakeDirectory(platform::ToNativePath(text.substr(0, i)));
  }
  if (!text.empty() && text.back() != L'/') platform::MakeDirectory(platform::ToNativePath(text));
  return platform::IsDirectoryOrLinkToOne(platform::ToNativePath(text)) || (text == L"/") ? 1 : 0;
}

// Keeps the text up to and including the last slash, so "/a/b/f" makes "/a/b/". A path with no
// slash fails.
int MakeParentDirs(const wchar_t* path) {
  if (!path) return 0;
  const std::wstring text = Normalise(path);
  const size_t slash = text.rfind(L'/');
  if (slash == std::wstring::npos) return 0;
  const std::wstring folder = text.substr(0, slash + 1);
  if (folder.size() > static_cast<size_t>(kMaxPath - 1)) return 0;
  return MakeDirs(folder.c_str());
}

int GetDocumentsFolder(wchar_t* out) {
  const std::wstring docs = KnownFolder(platform::KnownFolder::Documents);
  if (docs.empty() || !MakeDirs(docs.c_str())) {
    if (out) out[0] = 0;
    return 0;
  }
  return CopyOut(docs, out) ? 1 : 0;
}

std::wstring GetDocumentsPath(const wchar_t* sub, const wchar_t* leaf, bool create) {
  wchar_t docs[kMaxPath];
  if (!GetDocumentsFolder(docs)) return {};
  return FromFolder(docs, sub, leaf, create);
}

// Downloads is treated as a sibling of Documents. Example: "/home/u/Documents" gives
// "/home/u/Downloads", and a parent that comes out empty becomes "/".
std::wstring GetDownloadsPath(const wchar_t* sub, const wchar_t* leaf, bool create) {
  wchar_t docs[kMaxPath];
  if (!GetDocumentsFolder(docs)) return {};
  std::wstring parent = docs;
  const size_t slash = parent.rfind(L'/');
  parent = slash == std::wstring::npos ? std::wstring() : parent.substr(0, slash);
  const std::wstring downloads = JoinPath(parent.empty() ? L"/" : parent, L"Downloads");
  std::wstring path = JoinPath(downloads, sub ? sub : L"");
  if (create) {
    // Downloads may be a user's link; the folders below it are ours, and a link planted among
    // them is not followed.
    MakeDirs(downloads.c_str());
    if (path != downloads && path.size() <= static_cast<size_t>(kMaxPath)) {
      platform::MakeFoldersBelow(Native(downloads), Native(path));
    }
  }
  if (leaf) path = JoinPath(path, leaf);
  return path;
}

int GetAppDataFolder(wchar_t* out) { return CopyOut(KnownFolder(platform::KnownFolder::AppData), out) ? 1 : 0; }

// ProgramW6432 is used only when prefer64 is set, the system is 64-bit and the variable is
// non-empty. An empty base writes an empty string and returns false.
bool GetProgramFilesPath(wchar_t* out, const wchar_t* sub, bool create, bool prefer64) {
  std::wstring base;
  const char* w6432 = std::getenv("ProgramW6432");
  if (prefer64 && platform::Is64BitSystem() && w6432 && *w6432) {
    base = AnsiToWide(w6432);
  } else {
    base = KnownFolder(platform::KnownFolder::ProgramFiles);
  }
  if (base.empty()) return CopyOut(L"", out);
  const std::wstring path = JoinPath(base, sub ? sub : L"");
  if (!CopyOut(path, out)) return false;
  return create ? MakeDirs(path.c_str()) != 0 : true;
}

std::wstring GetSystemFolder(bool x86) { return x86 ? L"/usr/lib32" : L"/usr/lib"; }

// Drops the leading slashes of name and the trailing slashes of dir, but keeps a lone "/".
// Example: ("/a//", "/b") gives "/a/b", and when either side is empty the other is returned.
std::wstring JoinPath(std::wstring dir, std::wstring name) {
  name = Normalise(name);
  size_t start = 0;
  while (start < name.size() && name[start] == L'/') ++start;
  name.erase(0, start);
  dir = Normalise(dir);
  while (dir.size() > 1 && dir.back() == L'/') dir.pop_back();
  if (name.empty()) return dir;
  if (dir.empty()) return name;
  return dir == L"/" ? dir + name : dir + L"/" + name;
}

std::string JoinPathA(std::string dir, std::string name) {
  return platform::ToNativePath(JoinPath(platform::FromNativePath(dir), platform::FromNativePath(name)));
}

// A path that is not a directory returns false without deleting anything. The outcome of the
// delete itself is not checked.
bool DeleteFolderTree(std::wstring path) {
  const std::string native = Native(path);
  if (!platform::IsDirectory(native)) return false;
  platform::DeleteTree(native);
  return true;
}

void DeleteFolderRecursive(const wchar_t* path) {
  if (path) DeleteTreeIgnoringResult(path);
}

void DeleteMatchingEntries(const wchar_t* base, const wchar_t* sub, const wchar_t* namePart) {
  if (!base || !sub || !namePart) return;
  const std::wstring folder = JoinPath(base, sub);
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(Native(folder), &entries)) return;
  for (const auto& entry : entries) {
    const std::wstring name = platform::FromNativePath(entry.name);
    if (name.find(namePart) == std::wstring::npos) continue;
    const std::wstring full = JoinPath(folder, name);
    if (entry.isDirectory) {
      DeleteTreeIgnoringResult(full);
    } else {
      platform::DeleteFile(Native(full));
    }
  }
  platform::RemoveEmptyDirectory(Native(folder));  // succeeds only once it is empty
}

// Folder names starting with a dot are skipped. Paths are built by plain concatenation, so folder
// must end with a separator.
void ListFilesRecursive(const wchar_t* folder, std::vector<std::wstring>* out) {
  if (!folder || !out) return;
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(Native(folder), &entries)) return;
  for (const auto& entry : entries) {
    const std::wstring name = platform::FromNativePath(entry.name);
    if (entry.isDirectory) {
      if (name[0] != L'.') ListFilesRecursive((std::wstring(folder) + name + L"//").c_str(), out);
    } else {
      out->push_back(folder + name);
    }
  }
}

// Nested entries come as paths relative to folder, each listed ahead of its parent folder's own
// name.
std::vector<std::wstring> ListFolderEntries(std::wstring folder, bool recursive) {
  std::vector<std::wstring> result;
  std::vector<platform::DirectoryEntry> entries;
  if (!platform::ListDirectory(Native(folder), &entries)) return result;
  for (const auto& entry : entries) {
    const std::wstring name = platform::FromNativePath(entry.name);
    if (recursive && entry.isDirectory) {
      for (const auto& inner : ListFolderEntries(JoinPath(folder, name), true)) result.push_back(name + L"/" + inner);
    }
    result.push_back(name);
  }
  return result;
}

// Any failure reads as 0 MB; the fraction is truncated.
uint64_t GetDiskFreeMegabytes(const std::wstring& path) {
  uint64_t bytes = 0;
  if (!platform::GetFreeSpaceBytes(Native(path), &bytes)) return 0;
  return static_cast<uint64_t>(bytes / 1024.0 / 1024.0);
}
