/*
 * Carries out the uninstall's system work: registry checks for an install path, deleting listed
 * files and shortcuts, running the installed uninstaller, and deciding which folders may be
 * removed and making them removable. The listed names come from the product configuration's
 * comma-separated files-to-move-aside list. Each removal first checks names with IsPlainEntryName,
 * or path steps from Steps, so it stays inside the folder it is given. IsRemovableInstallFolder
 * and JoinSubFolder only answer questions and build paths. DeleteListedFilesIn,
 * DeleteShortcutsNamed, RunUninstallerAt and ClearReadOnlyTree change the system.
 */
#include "setup/dialog/uninstall_ops.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/my_reg_key.h"
#include "foundation/process_control.h"
#include "foundation/shortcuts.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "setup/product/product_config.h"

namespace {

// An empty path counts as absent without asking the file system.
bool Exists(const std::wstring& path) { return !path.empty() && platform::PathExists(platform::ToNativePath(path)); }

// Access 0 takes the plain Open; any other value opens with exactly those rights, for example the
// 64-bit registry view. The result is true only when the key opens, the value reads and it is not
// empty.
bool ReadInstallPath(CMyRegKey& key, const std::string& subKey, platform::REGSAM access) {
  std::string value;
  const long opened = access ? key.OpenEx(platform::HKEY_LOCAL_MACHINE, subKey.c_str(), access)
                             : key.Open(platform::HKEY_LOCAL_MACHINE, subKey.c_str(), false);
  return opened == 0 && key.QueryString("InstallPath", &value) == 0 && !value.empty();
}

// The steps of a path, split at both separators; empty steps (doubled separators) left out.
std::vector<std::wstring> Steps(const std::wstring& path) {
  std::vector<std::wstring> steps;
  size_t start = 0;
  // The "<=" lets the tail after the last separator be read. "a//b\" gives "a", an empty step, "b"
  // and an empty tail, so the result is {a, b}.
  while (start <= path.size()) {
    const size_t cut = path.find_first_of(L"/\\", start);
    const std::wstring step = path.substr(start, cut == std::wstring::npos ? std::wstring::npos : cut - start);
    if (!step.empty()) steps.push_back(step);
    if (cut == std::wstring::npos) break;
    start = cut + 1;
  }
  return steps;
}

}  // namespace

bool CheckRegistryInstallPathFor(const std::string& brand, const std::string& name) {
  const std::string subKey = "Software\\" + brand + "\\" + name;
  bool found = false;
  CMyRegKey plain;
  // Both views are read even when the first already holds the value, so both log lines can appear;
  // found is true when either holds it.
  if (ReadInstallPath(plain, subKey, 0)) {
    found = true;
    WriteLog("IsNewInstall : InstallPath false\n");
  }
  CMyRegKey wide;
  if (ReadInstallPath(wide, subKey, platform::KEY_READ | platform::KEY_WOW64_64KEY)) {
    found = true;
    WriteLog("IsNewInstall : WOW6432Node InstallPath false\n");
  }
  plain.Close();
  wide.Close();
  return found;
}

bool IsPlainEntryName(const std::wstring& name) {
  // "a.dll" passes, while "..", "sub/a.dll" and "" fail.
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring::npos;
}

void DeleteListedFilesIn(const std::wstring& folder) {
  if (folder.empty()) return;
  for (const std::wstring& name : GetCfgFilesToMoveAside()) {
    // A listed name is a file of the install folder, never a path out of it.
    if (!IsPlainEntryName(name)) continue;
    const std::wstring path = JoinPath(folder, name);
    // The delete is tried once. When it fails, the process of that name is ended and the file is
    // left in place.
    if (Exists(path) && !platform::DeleteFile(platform::ToNativePath(path))) {
      TerminateProcessByName(name.c_str(), nullptr);
    }
  }
}

void StopListedFilesProcesses() {
  std::error_code error;
  // The current folder in the program's path form; on error it is empty, and it is cut to 260
  // characters before being passed on.
  std::wstring current = platform::FromNativePath(std::filesystem::current_path(error).string());
  if (error) current.clear();
  if (current.size() > 260) current.resize(260);
  for (const std::wstring& name : GetCfgFilesToMoveAside()) {
    // Only names containing ".exe" anywhere are ended; DLL names are skipped.
    if (name.find(L".exe") == std::wstring::npos) continue;
    TerminateProcessByName(name.c_str(), current.c_str());
  }
}

void DeleteShortcutsNamed(const std::wstring& name) {
  const std::wstring link = name + L".lnk";
  // Each of the three passes repeats all four removals.
  for (int i = 0; i < 3; ++i) {
    DeleteProgramGroup(name.c_str());
    DeleteShortcutFile(kShortcutDesktop, link.c_str());
    DeleteShortcutFile(kShortcutQuickLaunch, link.c_str());
    DeleteShortcutFile(kShortcutTaskbar, link.c_str());
  }
  WriteLog("End delete Icon.");
}

bool RunUninstallerAt(bool full, const std::wstring& folder, const std::wstring& exe, bool* restart,
                      const std::function<bool(int)>& isRestartExitCode, int timeoutMs) {
  std::wstring path = JoinPath(folder, exe);
  // A joined path longer than 259 characters is emptied, so Exists fails and the call returns
  // false without starting anything.
  if (path.size() > 259) path.clear();
  WriteLog("Uninstall Path (%s)\n", WideStringToOem(path).c_str());
  if (!Exists(path)) return false;
  const std::wstring parameters = full ? L"/full_uninstall" : L"/uninstall";
  WriteLog("Uninstall Param (%s)\n", WideStringToOem(parameters).c_str());

  // exitCode stays 0 when the program fails to start, so the restart check sees 0 and the call
  // still returns true.
  int exitCode = 0;
  int pid = 0;
  if (platform::StartProcess(platform::ToNativePath(path), {WideStringToUtf8(parameters)}, "", &pid)) {
    // On timeout (15000 ms by default) the child is ended and then waited for without a limit.
    if (!platform::WaitForProcess(pid, timeoutMs, &exitCode)) {
      platform::TerminateProcess(pid);
      // Reaped, so no finished child is left behind; an ended uninstaller counts as 0.
      platform::WaitForProcess(pid, -1, &exitCode);
      exitCode = 0;
    }
  }
  // A null restart skips the check; a missing callback gives false.
  if (restart) *restart = isRestartExitCode ? isRestartExitCode(exitCode) : false;
  return true;
}

bool IsRemovableInstallFolder(const std::wstring& folder, const std::wstring& mainExe) {
  const std::string native = platform::ToNativePath(folder);
  // Only an absolute native path is accepted; a relative one is refused.
  if (native.empty() || native[0] != '/') return false;
  const std::vector<std::wstring> steps = Steps(platform::FromNativePath(native));
  // The root "/" has no steps, so it is refused.
  if (steps.empty()) return false;
  for (const std::wstring& step : steps) {
    if (step == L"." || step == L"..") return false;
  }
  if (!platform::IsDirectory(native)) return false;
  // Neither HOME nor a folder that holds it.
  if (const char* home = std::getenv("HOME"); home && *home) {
    const std::vector<std::wstring> homeSteps = Steps(platform::FromNativePath(home));
    // A folder whose steps are a prefix of HOME's is HOME or lies above it. With HOME set to
    // /home/u, "/home" and "/home/u" are refused, but "/home/u/app" is not.
    if (steps.size() <= homeSteps.size() && std::equal(steps.begin(), steps.end(), homeSteps.begin())) return false;
  }
  // The main program counts only when it is a plain name directly inside the folder.
  return Exists(JoinPath(folder, L"uninstall.exe")) || (IsPlainEntryName(mainExe) && Exists(JoinPath(folder, mainExe)));
}

std::wstring JoinSubFolder(const std::wstring& base, const std::wstring& sub) {
  if (base.empty()) return {};
  const std::vector<std::wstring> steps = Steps(sub);
  // An empty or separator-only sub gives an empty result rather than base itself.
  if (steps.empty()) return {};
  std::wstring path = base;
  for (const std::wstring& step : steps) {
    // Base "/opt" with sub "a\b" gives "/opt/a/b", while "a\..\b" gives an empty result.
    if (!IsPlainEntryName(step)) return {};
    path = JoinPath(path, step);
  }
  return path;
}

namespace {

void ClearReadOnlyBelow(const std::string& folder) {
  std::vector<platform::DirectoryEntry> entries;
  // A folder that cannot be listed ends this branch silently.
  if (!platform::ListDirectory(folder, &entries)) return;
  for (const platform::DirectoryEntry& entry : entries) {
    const std::string path = folder + "/" + entry.name;
    // Links are skipped twice: once as listed, and again if the path's own info says it is a link.
    if (entry.isLink) continue;
    const platform::PathInfo info = platform::GetPathInfo(path);
    if (!info.exists || info.isLink) continue;
    // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
    // SetPathMode gets only a mode.
    const unsigned mode = info.mode & 07777;
    if (info.isDirectory) {
      // Here a folder's own permissions decide whether its entries can be removed.
      if ((mode & 0700) != 0700) platform::SetPathMode(path, mode | 0700);
      ClearReadOnlyBelow(path);
    } else if (!(mode & 0200)) {
      // A file at 0444 becomes 0644; the other bits are unchanged.
      platform::SetPathMode(path, mode | 0200);
    }
  }
}

}  // namespace

void ClearReadOnlyTree(const std::wstring& folder) {
  if (folder.empty()) return;
  ClearReadOnlyBelow(platform::ToNativePath(folder));
}
