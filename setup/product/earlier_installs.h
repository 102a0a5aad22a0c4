// Earlier installs of the product and the names it is registered under.
#pragma once

#include <functional>
#include <string>

// name + " (x64)" when the product's platform kind follows the system (2) and the package
// is 64-bit; otherwise name unchanged.
std::string AppendArchSuffixFor(const std::string& name, bool package64);

// The name of the product's Uninstall entry: the configured old product name (+ " (x64)"
// for a 64-bit package) when there is one, else the arch-suffixed setup name.
std::string GetProductRegistryName(const std::string& setupName, bool package64);

// The "InstallLocation" of the entry, logged either way; empty when there is none.
std::string FindOldInstallPathFor(const std::string& registryName);

// Whether the configured old-install key (also tried with "(x64)" and " (x64)") records a
// location; false without touching the registry when no key is configured.
bool GetOldInstallPathFor(const std::string& oldInstallKey);

// 0 when an earlier install is seen ("uninstall.exe" in the install folder, the earlier
// install's recorded folder on disk, or the product's application-data folder), else 1.
// findOldInstallPath is asked only when the install folder holds no uninstaller.
int IsNewInstallAt(const std::wstring& installPath, const std::function<std::string()>& findOldInstallPath);

// The default install folder: program files + brand + short name (the uninstall name for
// a "winstore" start).
std::wstring GetDefaultInstallPathFor(bool fromWinStore, bool package64);
