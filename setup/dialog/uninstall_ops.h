// The uninstall operations of the setup dialog that touch the system: the registry's
// install path, the listed files, the shortcuts, the product's own uninstaller and the
// folders an uninstall removes. Removals stay inside the folders they are given: names
// that would leave them are refused, and links are never followed.
#pragma once

#include <functional>
#include <string>

// Whether "Software\<brand>\<name>" under HKLM (plain, then the 64-bit view) holds a
// non-empty "InstallPath".
bool CheckRegistryInstallPathFor(const std::string& brand, const std::string& name);

// A plain entry name: not empty, no separator, not "." or "..".
bool IsPlainEntryName(const std::wstring& name);

// Deletes each listed file from folder; when one cannot be deleted, the process of that
// name is ended.
void DeleteListedFilesIn(const std::wstring& folder);

// Ends the listed programs (names holding ".exe") that run from the current folder.
void StopListedFilesProcesses();

// Removes the program group and the desktop, Quick Launch and taskbar shortcuts of name.
void DeleteShortcutsNamed(const std::wstring& name);

// Runs folder/exe with "/full_uninstall" (full) or "/uninstall", waits up to timeoutMs
// (then ends it) and hands its exit code to isRestartExitCode for *restart (exit code 0
// when it did not start). false when the program is not there.
bool RunUninstallerAt(bool full, const std::wstring& folder, const std::wstring& exe, bool* restart,
                      const std::function<bool(int)>& isRestartExitCode, int timeoutMs = 15000);

// Whether folder may be removed as the product's install folder: an absolute, real
// folder (not a link), no "." or ".." step, neither the root nor HOME nor a folder above
// HOME, holding the uninstaller ("uninstall.exe") or the main program mainExe.
bool IsRemovableInstallFolder(const std::wstring& folder, const std::wstring& mainExe);

// Gives every file below folder back its owner's write permission (the read-only mark) and
// every folder below it its owner's full access, so the uninstall can remove them; links
// are neither followed nor changed. Nothing is deleted and nothing is reported.
void ClearReadOnlyTree(const std::wstring& folder);

// base joined with a relative sub-folder (its "\" steps as separators) when every step is
// a plain name and base is not empty; empty otherwise.
std::wstring JoinSubFolder(const std::wstring& base, const std::wstring& sub);
