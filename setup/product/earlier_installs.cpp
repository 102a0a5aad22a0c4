/*
 * Finds earlier installs of the product and the names and folders it is registered under. It draws
 * on the registry's install locations, the file system and the product configuration.
 */
#include "setup/product/earlier_installs.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/registry_values.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "setup/product/product_config.h"

namespace {

constexpr const char* kArchSuffix = " (x64)";

bool WidePathExists(const std::wstring& path) {
  return !path.empty() && platform::PathExists(platform::ToNativePath(JoinPath(path, L"")));
}

}  // namespace

std::string AppendArchSuffixFor(const std::string& name, bool package64) {
  // Only platform kind 2 (configured kind 17) adds " (x64)"; configured kind 16 maps to 1, so that
  // product keeps the bare name.
  if (GetCfgPlatformKind() == 2 && package64) return name + kArchSuffix;
  return name;
}

std::string GetProductRegistryName(const std::string& setupName, bool package64) {
  const std::string oldName = GetCfgOldProductName();
  // A configured old name gets the suffix for every 64-bit package, whatever the platform kind.
  if (!oldName.empty()) return package64 ? oldName + kArchSuffix : oldName;
  return AppendArchSuffixFor(setupName, package64);
}

std::string FindOldInstallPathFor(const std::string& registryName) {
  std::string location;
  if (!GetInstallLocation(registryName.c_str(), &location) || location.empty()) {
    WriteLog("Don't find install path for old version.\n");
    return {};
  }
  WriteLog("Find install path: (%s)\n", location.c_str());
  return location;
}

bool GetOldInstallPathFor(const std::string& oldInstallKey) {
  if (oldInstallKey.empty()) return false;
  // The keys are tried in this order and the loop stops at the first non-empty location, for
  // example "K", then "K(x64)", then "K (x64)".
  for (const std::string& key : {oldInstallKey, oldInstallKey + "(x64)", oldInstallKey + " (x64)"}) {
    std::string location;
    if (GetInstallLocation(key.c_str(), &location) && !location.empty()) return true;
  }
  return false;
}

int IsNewInstallAt(const std::wstring& installPath, const std::function<std::string()>& findOldInstallPath) {
  const bool hasUninstaller = WidePathExists(JoinPath(installPath, L"uninstall.exe"));
  WriteLog("Begin IsNewInstall : bHasOldVersion (%d)\n", hasUninstaller ? 1 : 0);
  bool found = hasUninstaller;
  // The callback runs only when no uninstaller is found, so a found uninstaller spares the lookup.
  if (!found && findOldInstallPath) {
    const std::string old = findOldInstallPath();
    // An empty recorded location counts as no earlier install.
    found = !old.empty() && WidePathExists(AnsiToWide(old));
  }
  if (found) {
    WriteLog("IsNewInstall : bHasOldVersion(%d).\n", hasUninstaller ? 1 : 0);
    return 0;
  }
  wchar_t appData[kMaxPath] = {};
  if (GetAppDataFolder(appData) && WidePathExists(JoinPath(appData, GetCfgInstallFolderNameW()))) {
    WriteLog("IsNewInstall : appdata folder\n");
    return 0;
  }
  return 1;
}

std::wstring GetDefaultInstallPathFor(bool fromWinStore, bool package64) {
  std::wstring name = GetCfgShortNameW();
  if (fromWinStore) {
    name = GetCfgUninstallNameW();
  } else if (!GetCfgBrandW().empty()) {
    // Brand B with short name S gives "B\S" below program files; a "winstore" start uses the
    // uninstall name alone, without the brand.
    name = GetCfgBrandW() + L"\\" + name;
  }
  wchar_t path[kMaxPath] = {};
  GetProgramFilesPath(path, name.c_str(), false, package64);
  return path;
}
