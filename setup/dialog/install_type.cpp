/*
 * Chooses the install type from three checks. The first is an install location in the product's
 * Uninstall entry, tried under the x64 name first. The second is a non-empty product folder under
 * application data. The third is a product folder under Documents holding more than the
 * installer's own log. A location or a used application-data folder means overwrite; failing that,
 * a used Documents folder means reinstall; otherwise the install is new.
 */
#include "setup/dialog/install_type.h"

#include <vector>

#include "foundation/folders.h"
#include "foundation/registry_values.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "setup/product/product_config.h"

namespace {

bool IsFolder(const std::wstring& path) { return platform::IsDirectory(platform::ToNativePath(JoinPath(path, L""))); }

// The running installer has just written its own log there; only that leaves the
// Documents product folder "unused".
bool DocumentsFolderUsed(const std::wstring& folder) {
  const std::vector<std::wstring> entries = ListFolderEntries(folder, false);
  if (entries.size() != 1 || entries[0] != L"Log") return true;
  const std::vector<std::wstring> logEntries = ListFolderEntries(JoinPath(folder, L"Log"), false);
  // For example, a folder holding only Log, with only install.log inside it, is unused; any other
  // entry, or a second file in Log, makes it used.
  return !(logEntries.size() == 1 && logEntries[0] == L"install.log");
}

}  // namespace

std::string GetProductInstallLocation(std::string productName, bool x64) {
  if (x64) productName += " (x64)";
  std::string location;
  // A failed lookup answers an empty string, which DetectInstallType treats as no install.
  if (!GetInstallLocation(productName.c_str(), &location)) return {};
  return location;
}

int DetectInstallType() {
  const std::string name = GetCfgProductName();
  std::string location = GetProductInstallLocation(name, true);
  if (location.empty()) location = GetProductInstallLocation(name, false);

  const std::wstring productFolder = GetCfgInstallFolderNameW();
  bool appDataUsed = false;
  wchar_t appData[kMaxPath] = {};
  if (GetAppDataFolder(appData) && IsFolder(appData)) {
    const std::wstring folder = JoinPath(appData, productFolder);
    appDataUsed = IsFolder(folder) && !ListFolderEntries(folder, false).empty();
  }

  bool documentsUsed = false;
  wchar_t documents[kMaxPath] = {};
  if (GetDocumentsFolder(documents) && IsFolder(documents)) {
    const std::wstring folder = JoinPath(documents, productFolder);
    documentsUsed = IsFolder(folder) && DocumentsFolderUsed(folder);
  }

  if (!location.empty() || appDataUsed) return kInstallOverwrite;
  if (documentsUsed) return kInstallReinstall;
  return kInstallNew;
}

const char* InstallTypeName(int type) {
  if (type == kInstallOverwrite) return "overwrite";
  if (type == kInstallReinstall) return "reinstall";
  return "new";
}
