#include "setup/program_entry.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "platform/system.h"
#include "setup/product_config.h"
#include "setup/setup_params.h"

namespace {
constexpr const char* kInstallerVersion = "1.0.6.0";
}

std::wstring BuildLogPath() {
  const std::wstring folder = GetCfgInstallFolderNameW() + L"\\Log\\";
  return GetDocumentsPath(folder.c_str(), L"install.log", true);
}

void StartProcessLog() {
  GetLog()->Init(BuildLogPath().c_str());
  WriteLog("Setup Init. Version %s", kInstallerVersion);
  WriteLog(platform::Is64BitSystem() ? "System Mode : x64" : "System Mode : x86");
  if (IsSetupTestMode()) WriteLog("Test Mode : true\n");
}

int RunSetupProgram(int, char**) {
  StartProcessLog();
  // The setup dialog runs here once the window layer and the dialog have landed.
  return 0;
}
