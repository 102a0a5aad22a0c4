/*
 * Turns shortcut requests into freedesktop launcher files, with all wide text converted to UTF-8
 * before any path work. Each place code maps to a known folder. CreateShortcutAt resolves that
 * folder and any sub-folder before handing off to CreateShortcut, which fills a DesktopEntry and
 * writes name.desktop. The delete functions pass their place code through DeletePlace, refuse
 * names with a ".." part, and turn a ".lnk" name into its ".desktop" file.
 */
#include "foundation/shortcuts.h"

#include <cstdio>

#include "foundation/folders.h"
#include "foundation/text_conversion.h"
#include "platform/ascii_case.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace {

// A null pointer becomes an empty string before the wstring conversion, since a std::wstring
// cannot be built from null.
std::string Utf8(const wchar_t* text) { return text ? WideStringToUtf8(text) : std::string(); }

// Cuts after the last slash or backslash: "C:\\apps\\tool.exe" gives "tool.exe". A name without
// either separator is returned whole.
std::string FileNameOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// "name.exe" -> "name"; a leading dot ("".profile") is no extension.
std::string StripExtension(const std::string& name) {
  // Only the last extension goes: "a.tar.gz" gives "a.tar".
  const size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

// The ".lnk" match ignores ASCII case, so "App.LNK" becomes "App.desktop". Other names pass
// unchanged.
std::string OnDiskName(const std::string& name) {
  const std::string lnk = ".lnk";
  if (name.size() >= lnk.size()) {
    if (platform::EqualAsciiNoCase(std::string_view(name).substr(name.size() - lnk.size()), lnk)) return name.substr(0, name.size() - lnk.size()) + ".desktop";
  }
  return name;
}

// Every code other than 0 to 3, kShortcutGivenFolder included, resolves to the desktop folder.
std::string FolderOf(int where) {
  using platform::KnownFolder;
  switch (where) {
    case kShortcutQuickLaunch: return platform::GetKnownFolderPath(KnownFolder::QuickLaunch);
    case kShortcutTaskbar: return platform::GetKnownFolderPath(KnownFolder::Taskbar);
    case kShortcutPrograms: return platform::GetKnownFolderPath(KnownFolder::Programs);
    case kShortcutCommonPrograms: return platform::GetKnownFolderPath(KnownFolder::CommonPrograms);
    default: return platform::GetKnownFolderPath(KnownFolder::Desktop);
  }
}

// A name inside a place never climbs out of it.
bool StaysInside(const std::string& name) {
  // Each separator-delimited part is checked. "a/../b" fails at its second part, while "a..b"
  // passes because ".." must be a whole part. A trailing separator leaves one empty final part,
  // which passes.
  size_t start = 0;
  while (start <= name.size()) {
    const size_t cut = name.find_first_of("/\\", start);
    const std::string part = name.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
    if (part == "..") return false;
    if (cut == std::string::npos) break;
    start = cut + 1;
  }
  // An empty name and "." are refused as well, so neither reaches the delete calls.
  return !name.empty() && name != ".";
}

// Codes 0 to 3 pass as given; kShortcutGivenFolder and any other code become the desktop, so
// deletes never use a caller-chosen folder.
int DeletePlace(int where) { return (where >= kShortcutQuickLaunch && where <= kShortcutCommonPrograms) ? where : kShortcutDesktop; }

}  // namespace

std::wstring GetShortcutFolder(int where) { return Utf8StringToWide(FolderOf(where)); }

bool CreateShortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* linkName, const wchar_t* workDir,
                    uint16_t, const wchar_t* description, const wchar_t* iconPath, const wchar_t* arguments, int) {
  // A null folder or an empty target fails before any conversion.
  if (!folder || !target || !*target) return false;
  const std::string targetPath = Utf8(target);
  // Without a link name, "C:\\x\\tool.exe" yields "tool". A target ending in a separator gives an
  // empty name and fails.
  std::string name = linkName ? Utf8(linkName) : StripExtension(FileNameOf(targetPath));
  if (name.empty()) return false;

  platform::DesktopEntry entry;
  entry.name = name;
  entry.target = targetPath;
  // Arguments are split into separate words by SplitCommandLine rather than kept as one string.
  if (arguments) entry.args = platform::SplitCommandLine(Utf8(arguments));
  if (workDir) entry.workDir = Utf8(workDir);
  entry.icon = iconPath ? Utf8(iconPath) : targetPath;
  if (description) entry.comment = Utf8(description);
  return platform::WriteDesktopEntry(JoinPathA(Utf8(folder), name + ".desktop"), entry);
}

platform::HRESULT CreateShortcutAt(const wchar_t* target, const wchar_t* workDir, const wchar_t* linkName, int where,
                                   const wchar_t* subFolder, const wchar_t* description, const wchar_t* iconPath,
                                   const wchar_t* arguments) {
  if (!target || !linkName) return platform::E_POINTER;
  std::string folder;
  // For kShortcutGivenFolder, workDir serves as the place folder and is also passed on as the
  // launcher's working directory.
  if (where == kShortcutGivenFolder) folder = Utf8(workDir);
  else folder = FolderOf(where);
  // The place itself must already exist; only the sub-folder below it may be created.
  if (folder.empty() || !platform::IsDirectory(folder)) return platform::E_FAIL;
  if (subFolder && *subFolder) {
    folder = JoinPathA(folder, Utf8(subFolder));
    // The result of MakeDirs is not checked here.
    MakeDirs(Utf8StringToWide(folder).c_str());
  }
  // Passed as showCmd, which CreateShortcut ignores.
  constexpr int kShowNormal = 1;
  return CreateShortcut(target, Utf8StringToWide(folder).c_str(), linkName, workDir, 0, description, iconPath,
                        arguments, kShowNormal)
             ? platform::S_OK
             : platform::E_FAIL;
}

bool DeleteShortcutFile(int where, const wchar_t* fileName) {
  const std::string folder = FolderOf(DeletePlace(where));
  if (folder.empty() || !platform::IsDirectory(folder)) return false;
  // The result does not say whether std::remove found the file. A null or climbing name deletes
  // nothing but still returns true.
  if (fileName && StaysInside(Utf8(fileName))) std::remove(JoinPathA(folder, OnDiskName(Utf8(fileName))).c_str());
  return true;
}

bool DeleteShortcutFolder(int where, const wchar_t* name) {
  const std::string folder = FolderOf(DeletePlace(where));
  if (folder.empty() || !platform::IsDirectory(folder)) return false;
  // DeleteFolderTree removes the whole tree below the place folder; its outcome is not reported.
  if (name && StaysInside(Utf8(name))) DeleteFolderTree(Utf8StringToWide(JoinPathA(folder, Utf8(name))));
  return true;
}

bool DeleteProgramGroup(const wchar_t* name) {
  // Both calls run whatever the first returns, so a group present in only one programs folder is
  // still removed.
  DeleteShortcutFolder(kShortcutPrograms, name);
  DeleteShortcutFolder(kShortcutCommonPrograms, name);
  return true;
}
