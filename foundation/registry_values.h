// The registry values of the install flow: RunOnce, the product's Uninstall entry, an
// earlier install location, the shell icon refresh and file associations.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

inline constexpr const char* kRunOnceKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\";
inline constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kUninstallKeyWow64 = "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr const char* kClassesKey = "SOFTWARE\\Classes\\";
inline constexpr const char* kWindowMetricsKey = "Control Panel\\Desktop\\WindowMetrics";

bool SetRunOnceValue(const char* name, const char* command);
bool SetUninstallString(const char* keyName, const char* valueName, const char* value);
bool SetUninstallDword(const char* keyName, const char* valueName, uint32_t value);
// Opens (and so creates) the entry's key; true unless that fails. *out changes only
// when the value is a 4-byte DWORD.
bool GetUninstallDword(const char* keyName, const char* valueName, int* out);
// Deletes the entry's key (it must have no sub-keys); true when it was deleted.
bool DeleteUninstallKey(const char* keyName);
// "InstallLocation" of the entry, else of its WOW6432Node twin; true for a non-empty text.
// Nothing is created.
bool GetInstallLocation(const char* keyName, std::string* out);
// Bumps "Shell Icon Size" by one, announces the change, waits 200 ms and restores it.
void RefreshShellIconSize();
bool RegisterFileAssociation(const char* extension, const char* iconPath, const char* command);

// Called where a setting change is broadcast to the desktop (no such broadcast exists
// here; tests watch the values at that moment). Empty restores the default (nothing).
void SetSettingChangeBroadcastHook(std::function<void()> hook);
