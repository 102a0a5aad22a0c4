// The uninstall operations of the setup dialog. Only an uninstall start reaches them; the
// install layout never does.
#include <string>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/process_control.h"
#include "foundation/registry_values.h"
#include "foundation/text_conversion.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/window.h"
#include "setup/toolkit/check_button_ctrl.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/product/earlier_installs.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"
#include "setup/dialog/uninstall_message_box.h"
#include "setup/dialog/uninstall_ops.h"

using namespace platform;

namespace {

// An empty path counts as absent without asking the file system.
bool Exists(const std::wstring& path) { return !path.empty() && PathExists(ToNativePath(path)); }

// The product's (or brand's) folder under a known folder, or empty when sub is not a
// plain relative path: a removal there must never reach the known folder itself.
std::wstring UnderKnownFolder(int (*known)(wchar_t*), const std::wstring& sub) {
  wchar_t base[kMaxPath] = {};
  // A zero return from the known-folder lookup gives an empty result, and every removal fed with
  // it then does nothing.
  if (!known(base)) return {};
  return JoinSubFolder(base, sub);
}

void DeleteTreeTimes(const std::wstring& folder, int times) {
  // An empty folder, as UnderKnownFolder gives on failure, removes nothing; a count of zero or
  // less does nothing either.
  if (folder.empty()) return;
  for (int i = 0; i < times; ++i) DeleteFolderTree(folder);
}

}  // namespace

// Runs the whole uninstall on the thread StartUninstallThread creates; without a dialog it returns
// -1 as an unsigned value, with all bits set.
unsigned UninstallThreadProc(void* dialog) {
  if (!dialog) return static_cast<unsigned>(-1);
  static_cast<SetupDlg*>(dialog)->UninstallWork();
  return 0;
}

bool SetupDlg::CheckRegistryInstallPath() {
  return CheckRegistryInstallPathFor(GetCfgBrand(), AppendArchSuffixToName(GetCfgProductName()));
}

void SetupDlg::DeleteListedFiles(const std::wstring& folder) { DeleteListedFilesIn(folder); }

void SetupDlg::DeleteShortcuts(const std::string& name) { DeleteShortcutsNamed(AnsiToWide(name)); }

// A 64-bit package always runs the x64 main program name instead of exe. The restart flag is
// written only when the uninstaller ran, so a run that did not happen keeps the earlier value;
// IsRestartExitCode judges the exit code.
bool SetupDlg::RunUninstaller(bool full, const std::wstring& folder, const std::wstring& exe,
                              std::atomic<bool>& restart) {
  const std::wstring program = IsPackage64() ? GetCfgMainExeNameX64W() : exe;
  bool restartWanted = false;
  const bool ran = RunUninstallerAt(full, folder, program, &restartWanted,
                                    [this](int exitCode) { return IsRestartExitCode(exitCode); });
  if (ran) restart = restartWanted;
  return ran;
}

std::wstring SetupDlg::GetUninstallFolder() {
  std::wstring folder;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    folder = m_strPackagePath;
  }
  // Cuts at the last slash or backslash: L"C:\\P\\x.exe" gives L"C:\\P", and a path without a
  // separator gives an empty folder.
  const size_t cut = folder.find_last_of(L"/\\");
  return cut == std::wstring::npos ? std::wstring() : folder.substr(0, cut);
}

void SetupDlg::UninstallWork() {
  const bool package64 = IsPackage64();
  WriteLog("Begin Uninstall Work. x64mode = %s", package64 ? "true" : "false");
  // Code 0 resets the percent and status text, then code 3 with 0 draws the bar at its start.
  OnUninstallProgress(0, 0, 0);
  OnUninstallProgress(3, 0, 0);

  const std::wstring productData = UnderKnownFolder(GetAppDataFolder, GetCfgInstallFolderNameW());
  // Reset before the lookup, so a missing AppInfo.ini or an empty product folder leaves it false.
  m_bFromWinStore = false;
  const std::wstring appInfo = productData.empty() ? std::wstring() : JoinPath(productData, L"AppInfo.ini");
  if (Exists(appInfo)) {
    const std::string from = GetPrivateProfileString("General", "app_from", "", ToNativePath(appInfo));
    // Only the exact value "winstore" matches; a longer value such as "winstore2" does not.
    m_bFromWinStore = from.substr(0, 259) == "winstore";
  }

  const std::wstring exe = package64 ? GetCfgMainExeNameX64W() : GetCfgMainExeNameX86W();
  const std::wstring folder = GetUninstallFolder();
  OnInstallTarget(folder, exe);
  // Decided before the uninstaller runs (it may remove the marks): only a folder that is
  // the product's install folder is ever removed as a whole.
  const bool removable = IsRemovableInstallFolder(folder, exe);

  // Listed processes are stopped both before and after the uninstaller and the listed-file
  // deletion.
  StopListedFilesProcesses();
  StopListedProcesses();
  // A full uninstall is asked for unless the configuration is kept; the uninstaller's restart wish
  // lands in m_bRestartPending.
  RunUninstaller(!m_bKeepConfig, folder, exe, m_bRestartPending);
  DeleteListedFiles(folder);
  StopListedFilesProcesses();
  StopListedProcesses();

  WriteLog("Begin delete file.(%s)", WideStringToOem(folder).c_str());
  if (removable) {
    // Read-only marks are cleared over the whole tree before it is removed.
    ClearReadOnlyTree(folder);
    DeleteFolderTree(folder);
  } else {
    WriteLog("Not an install folder, kept.(%s)", WideStringToOem(folder).c_str());
  }
  WriteLog("End delete file.");

  const std::string shortcutName = AppendArchSuffixToName(GetCfgProductName());
  // An empty name would name the shortcut places themselves.
  if (!shortcutName.empty()) DeleteShortcuts(shortcutName);
  RefreshShellIconSize();
  WriteLog("RefreshIcons.");
  WriteLog("End Remove AppConfig.");

  // The uninstall entry's name depends on the setup name and on whether the package is 64-bit.
  const std::string registryName = GetProductRegistryName(GetSetupName(), package64);
  DeleteUninstallKey(registryName.c_str());
  WriteLog("End DeleteUninstallItem. szProgram(%s)", registryName.c_str());

  // Each code-1 call marks the work done; on the plain layout each also shows 100 % and the
  // finished text after a 200 ms pause, so the three calls take at least 600 ms.
  for (int i = 0; i < 3; ++i) OnUninstallProgress(1, 0, 0);
  WriteLog("Uninstall work SUCCEE.");

  // Only a store install also loses the brand's folders under AppData and Documents, each removal
  // tried twice.
  if (m_bFromWinStore) {
    DeleteTreeTimes(UnderKnownFolder(GetAppDataFolder, GetCfgBrandW()), 2);
    DeleteTreeTimes(UnderKnownFolder(GetDocumentsFolder, GetCfgBrandW()), 2);
  }
  // The product's data folder goes, tried five times, only when the configuration is not kept.
  if (!m_bKeepConfig) DeleteTreeTimes(productData, 5);
  if (SetupParams::IsSilent()) OnClose();
}

// Code 0 starts, 1 finishes, 2 reports failure in a message box, and 3 moves the bar; a value
// above 100 leaves the percent as it was but still redraws. Unknown codes do nothing, and every
// code returns 1.
int SetupDlg::OnUninstallProgress(int code, int value, int) {
  switch (code) {
    case 0:
      m_nUninstallPercent = 0;
      m_nUninstallStatusText = 25;
      ShowUninstallProgress();
      break;
    case 1:
      if (!CfgUseAlternateLayout()) {
        m_nUninstallPercent = 100;
        ShowUninstallProgress();
        Sleep(200);
        m_nUninstallStatusText = 26;
        ShowPlainUninstallFinished();
      }
      m_bUninstallDone = true;
      break;
    case 2:
      MessageBoxW(m_hWnd, L"UnInstall Failed!", L"ERROR", MB_OK);
      break;
    case 3:
      if (value <= 100) m_nUninstallPercent = value;
      ShowUninstallProgress();
      break;
    default:
      break;
  }
  return 1;
}

void SetupDlg::ReadSurveyChoice() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Both answers are cleared first, so with no checked row both stay empty.
  m_strSurveyReason.clear();
  m_strSurveyText.clear();
  // Only the first checked row counts. Its reason text is read when its id is not negative, and
  // its free text only when kind bit 1 gives it an edit: at most 780 characters plus the null.
  for (const SurveyOptionRow& row : m_vecSurveyRows) {
    if (!row.option || !row.option->IsChecked()) continue;
    if (row.reasonTextId >= 0) m_strSurveyReason = GetUiText(row.reasonTextId);
    if ((row.kind & 1) && row.edit) {
      wchar_t text[781] = {};
      GetWindowTextW(row.edit, text, 781);
      m_strSurveyText = text;
    }
    break;
  }
}

void SetupDlg::StartUninstallThread() {
  std::lock_guard<std::mutex> lock(m_installThreadsMutex);
  // Uninstall threads go into their own list under their own mutex, apart from the render and
  // worker threads.
  m_installThreads.emplace_back(UninstallThreadProc, this);
}

int SetupDlg::OnBtnUninstall() {
  // The plain layout starts at once, with the keep-config choice taken from the checkbox. The
  // checkbox, close and minimise buttons are hidden first, so the work cannot be closed or its
  // choice changed.
  if (!CfgUseAlternateLayout()) {
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      if (m_pChkKeepConfig) m_pChkKeepConfig->SetVisible(false);
      if (m_pBtnClose) m_pBtnClose->SetVisible(false);
      if (m_pBtnMin) m_pBtnMin->SetVisible(false);
    }
    m_nUninstallStatusText = 25;
    ShowPlainUninstallStarted();
    StartUninstallThread();
    return 1;
  }

  const bool silent = SetupParams::IsSilent() != 0;
  bool removeConfig = false;
  // A silent start skips the box, and removeConfig stays false, so a silent uninstall keeps the
  // configuration; declining the box closes the dialog instead.
  if (!silent && !ShowUninstallMessageBox(m_hWnd, removeConfig)) return OnBtnClose();
  ReadSurveyChoice();
  m_bKeepConfig = !removeConfig;
  // State 5 shows the uninstalling page before any wait for the running program.
  m_eInstall = 5;
  UpdateCtrlStatus(5);
  if (!silent) {
    const std::wstring exe = IsPackage64() ? GetCfgMainExeNameX64W() : GetCfgMainExeNameX86W();
    const std::wstring caption = GetCfgProductNameW() + L" " + GetUiText(23);
    const std::wstring text = std::wstring(GetUiText(74)) + L"\n\n" + GetUiText(75);
    // Closing the box or taking its first button asks again after 200 ms while the main program
    // still runs. Any other answer ends on result state 7, and no uninstall thread starts.
    while (IsProcessRunning(exe.c_str())) {
      const int answer = ShowSetupMessageBox2(m_hWnd, caption, text, GetUiText(11), GetUiText(12));
      if (answer != kBoxClosed && answer != kBoxFirstButton) {
        m_eInstall = 7;
        UpdateCtrlStatus(7);
        return 1;
      }
      Sleep(200);
    }
  }
  // A one-second timer starts before the work; OnUninstallCountdown kills it once the work has
  // finished.
  SetTimer(m_hWnd, kUninstallTimer, 1000, nullptr);
  StartUninstallThread();
  return 1;
}
