/*
 * Reads and writes the installer's registry values under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER
 * through CMyRegKey. Each Uninstall path is built by appending the entry name to a base key. Each
 * function opens its own key object, so no key stays open between calls. A process-wide hook,
 * guarded by a mutex, runs wherever a setting change is announced, which RefreshShellIconSize does
 * twice.
 */
#include "foundation/registry_values.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/my_reg_key.h"

using namespace platform;

namespace {

// Guards only the swap and the copy of gBroadcastHook, never the call.
std::mutex gHookMutex;
std::function<void()> gBroadcastHook;

// Copies the hook under the lock and calls the copy outside it. A hook that itself calls
// SetSettingChangeBroadcastHook therefore does not block on this non-recursive mutex, and a hook
// replaced meanwhile is not destroyed while it runs.
void BroadcastSettingChange() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(gHookMutex);
    hook = gBroadcastHook;
  }
  if (hook) hook();
}

// The base constants end in a backslash, so "App" gives ...\\Uninstall\\App. A null name yields
// the bare base path.
std::string UninstallPath(const char* base, const char* keyName) { return std::string(base) + (keyName ? keyName : ""); }

}  // namespace

void SetSettingChangeBroadcastHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(gHookMutex);
  gBroadcastHook = std::move(hook);
}

// The result reflects only whether the key opened; the outcome of SetString is not checked.
bool SetRunOnceValue(const char* name, const char* command) {
  CMyRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, kRunOnceKey, true) != ERROR_SUCCESS) return false;
  key.SetString(name, command);
  return true;
}

bool SetUninstallString(const char* keyName, const char* valueName, const char* value) {
  CMyRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKey, keyName).c_str(), true) != ERROR_SUCCESS) return false;
  key.SetString(valueName, value);
  return true;
}

bool SetUninstallDword(const char* keyName, const char* valueName, uint32_t value) {
  CMyRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKey, keyName).c_str(), true) != ERROR_SUCCESS) return false;
  key.SetDword(valueName, value);
  return true;
}

// *out keeps its earlier value when the value is missing or not a DWORD, so a caller can preset a
// default.
bool GetUninstallDword(const char* keyName, const char* valueName, int* out) {
  CMyRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKey, keyName).c_str(), true) != ERROR_SUCCESS) return false;
  int value = 0;
  // A value of another type (a text, a short binary) is no flag word.
  if (key.QueryDwordChecked(valueName, &value) == ERROR_SUCCESS && out) *out = value;
  return true;
}

bool DeleteUninstallKey(const char* keyName) {
  if (!keyName || !*keyName) return false;  // never the whole Uninstall key
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKey, keyName).c_str()) == ERROR_SUCCESS;
}

// Falls back to the WOW6432Node path only when the native key fails to open. A native key without
// InstallLocation does not fall back.
bool GetInstallLocation(const char* keyName, std::string* out) {
  CMyRegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKey, keyName).c_str(), false) != ERROR_SUCCESS &&
      key.Open(HKEY_LOCAL_MACHINE, UninstallPath(kUninstallKeyWow64, keyName).c_str(), false) != ERROR_SUCCESS) {
    return false;
  }
  std::string location;
  // An empty InstallLocation counts as absent and leaves *out untouched.
  if (key.QueryString("InstallLocation", &location) != ERROR_SUCCESS || location.empty()) return false;
  if (out) *out = location;
  return true;
}

void RefreshShellIconSize() {
  int size = 0;
  {
    CMyRegKey key;
    if (key.OpenEx(HKEY_CURRENT_USER, kWindowMetricsKey, KEY_READ) == ERROR_SUCCESS) {
      char buffer[256] = {};
      // One byte is held back so the zero-filled buffer stays terminated for atoi.
      uint32_t length = sizeof(buffer) - 1;
      if (key.QueryValue("Shell Icon Size", buffer, &length) == ERROR_SUCCESS) size = std::atoi(buffer);
    }
  }
  // A missing, unreadable or non-positive size becomes 32, so the bump writes 33 and then restores
  // 32.
  if (size <= 0) size = 32;
  auto write = [](int value) {
    CMyRegKey key;
    if (key.OpenEx(HKEY_CURRENT_USER, kWindowMetricsKey, KEY_WRITE) == ERROR_SUCCESS) {
      key.SetString("Shell Icon Size", std::to_string(value).c_str());
    }
  };
  // The value changes twice so that each announcement follows a real change, while the final value
  // equals the starting one. The sleep blocks the calling thread.
  write(size + 1);
  BroadcastSettingChange();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  write(size);
  BroadcastSettingChange();
}

// For extension "txt" and command "app.exe" it writes the following: .txt = "txtfile", the txtfile
// key, txtfile\\DefaultIcon = iconPath, and txtfile\\shell\\open\\command = "app.exe %1".
bool RegisterFileAssociation(const char* extension, const char* iconPath, const char* command) {
  if (!extension || !iconPath || !command) return false;
  const std::string base = kClassesKey;
  const std::string fileType = std::string(extension) + "file";
  const std::string command1 = std::string(command) + " %1";
  // The pointers into fileType and command1 stay valid because both strings outlive the array. A
  // null value only opens the key.
  const std::pair<std::string, const char*> steps[] = {
      {base + "." + extension, fileType.c_str()},
      {base + fileType, nullptr},
      {base + fileType + "\\DefaultIcon", iconPath},
      {base + fileType + "\\shell\\open\\command", command1.c_str()},
  };
  for (const auto& [path, value] : steps) {
    CMyRegKey key;
    // Stops at the first key that fails to open; earlier steps stay written.
    if (key.Open(HKEY_LOCAL_MACHINE, path.c_str(), true) != ERROR_SUCCESS) return false;
    // The empty value name sets the key's default value.
    if (value) key.SetString("", value);
  }
  return true;
}
