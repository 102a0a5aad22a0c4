// The install thread's second phase: the downloaded package becomes the installed product
// with its shortcuts, its "/install" run, its Uninstall entry and the finished page.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "foundation/folders.h"
#include "foundation/identifiers.h"
#include "foundation/log.h"
#include "foundation/process_control.h"
#include "foundation/registry_values.h"
#include "foundation/shortcuts.h"
#include "foundation/text_conversion.h"
#include "package/package_error.h"
#include "package/package_unpacker.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "reporting/stats_report.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

constexpr uint32_t kEstimatedSize = 227016;
constexpr uint32_t kEstimatedSize2 = 229986;
// A ShellExecute result above 32 means the page was opened; 2 is "file not found".
constexpr int32_t kOpenSucceeded = 42;
constexpr int32_t kOpenFailed = 2;

bool Exists(const std::wstring& path) { return !path.empty() && PathExists(ToNativePath(path)); }

ReportInstallInfo InstallInfo(bool succeeded, bool thankYouShown) {
  ReportInstallInfo info;
  info.installSucceeded = succeeded;
  info.errorCode = GetPackageErrorCode();
  info.errorText = GetPackageErrorName();
  info.thankYouShown = thankYouShown;
  return info;
}

std::wstring MainExeName(bool package64) { return package64 ? GetCfgMainExeNameX64W() : GetCfgMainExeNameX86W(); }

}  // namespace

std::string InstallDateFromBuildDate(const std::string& buildDate) {
  // day/month/year, each part all digits: "03/02/2024" -> "20240203".
  const size_t first = buildDate.find('/');
  const size_t second = first == std::string::npos ? first : buildDate.find('/', first + 1);
  if (second == std::string::npos) return {};
  const std::string day = buildDate.substr(0, first), month = buildDate.substr(first + 1, second - first - 1),
                    year = buildDate.substr(second + 1);
  auto digits = [](const std::string& text, size_t min, size_t max) {
    if (text.size() < min || text.size() > max) return false;
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
  };
  if (!digits(day, 1, 2) || !digits(month, 1, 2) || !digits(year, 4, 4)) return {};
  const int d = std::stoi(day), m = std::stoi(month);
  if (d < 1 || d > 31 || m < 1 || m > 12) return {};
  char text[9];
  std::snprintf(text, sizeof text, "%s%02d%02d", year.c_str(), m, d);
  return text;
}

int FailedPageTextOf(UnpackFailure failure) {
  switch (failure) {
    case UnpackFailure::kFolderNotWritable:
      return 33;  // "The installation path is invalid."
    case UnpackFailure::kDiskFull:
      return 34;  // "There is not enough free space on the selected drive."
    default:
      return 0;  // the "Install Failed!" box has said it
  }
}

void StopListedProcesses() {
  for (const std::wstring& name : GetCfgProcessesToKill()) TerminateProcessByName(name.c_str(), nullptr);
}

int SetupDlg::OnInstallProgress(int code, int value1, int value2) {
  static_cast<void>(value2);
  switch (code) {
    case 0:
      m_nInstallPermille = 0;
      break;
    case 1:
      m_nInstallPermille = 1000;
      m_bInstallSucceeded = 1;
      Sleep(200);
      break;
    case 2:
      RecordInstallFailure();
      // Its box waits for a close's question that is up, so it never covers the question,
      // and is not shown once the user has confirmed the close. It counts as up from that
      // check on, so a close that comes meanwhile waits for its answer.
      if (StartUnlessClosed([this] { m_bFailureBoxUp = true; })) {
        MessageBoxW(m_hWnd, L"Install Failed!", L"ERROR", MB_OK);
        m_bFailureBoxUp = false;
      }
      m_bInstallSucceeded = 0;
      Sleep(200);
      break;
    case 3:
      if (static_cast<uint32_t>(value1) <= 1000) m_nInstallPermille = value1;
      break;
    case 100: {
      const int64_t permille = static_cast<int64_t>(value1) * 10;
      m_nInstallPermille = permille < 0 ? 0 : static_cast<int32_t>(permille > 1000 ? 1000 : permille);
      break;
    }
    default:
      break;
  }
  // The view is mapped only when the installer was asked for the shared-memory progress.
  WriteSharedProgress("pos:" + std::to_string(m_nInstallPermille.load()));
  return 1;
}

void SetupDlg::RecordInstallFailure() {
  // Recorded as it is met, without waiting for a close's question: a close confirmed after
  // it reports the failure (with the logs), and one that comes later asks nothing. Only a
  // close confirmed before it stays the user's cancel.
  std::lock_guard<std::mutex> lock(m_outcomeMutex);
  if (m_bClosing) return;
  m_bInstallFailed = true;
  if (m_pReport) m_pReport->SetInstallResult(InstallInfo(false, false));
}

int SetupDlg::InstallFile(const std::wstring& packageRoot, const std::wstring& packagePath,
                          const std::wstring& installPath) {
  std::wstring folder = installPath.substr(0, 259);
  const int result = UnpackPackageBelow(
      packageRoot.c_str(), packagePath.c_str(),
      [this](int code, int value1, int value2) { return OnInstallProgress(code, value1, value2); }, folder.c_str(),
      true, true);
  WriteLog("Install File Result %0X", static_cast<unsigned>(result));
  return result;
}

bool SetupDlg::BeforeInstall(const std::wstring& installPath, std::atomic<bool>& restartPending) {
  restartPending = false;
  const std::wstring temp = JoinPath(installPath, L"InstallerTemp");
  if (!temp.empty() && !installPath.empty()) DeleteFolderTree(temp);
  MakeDirs(temp.c_str());
  WriteLog("Begin move file of delay remove.\n");
  const std::vector<std::wstring> names = GetCfgFilesToMoveAside();
  WriteLog("move file %d\n", static_cast<int>(names.size()));
  for (const std::wstring& name : names) {
    const std::wstring from = JoinPath(installPath, name), to = JoinPath(temp, name);
    if (!Exists(from)) continue;
    const std::filesystem::path source(ToNativePath(from)), target(ToNativePath(to));
    std::error_code error;
    std::filesystem::create_directories(target.parent_path(), error);
    std::filesystem::rename(source, target, error);
    if (error) {
      // Across file systems a move is a copy and a delete, as the copy-allowed move does.
      std::error_code copyError;
      std::filesystem::copy(source, target, std::filesystem::copy_options::recursive |
                                                std::filesystem::copy_options::overwrite_existing, copyError);
      if (!copyError) std::filesystem::remove_all(source, copyError);
      if (copyError) {
        WriteLog("MoveFileEx error : %p. old=%s, new=%s\n", reinterpret_cast<void*>(static_cast<uintptr_t>(copyError.value())),
                 WideStringToOem(from).c_str(), WideStringToOem(to).c_str());
      }
    }
  }
  WriteLog("end move file of delay remove.\n");
  return true;
}

void SetupDlg::CreateShortcuts(const ShortcutInfo& info) {
  const std::wstring target = JoinPath(info.programFolder, info.mainExe);
  const std::wstring uninstaller = JoinPath(info.programFolder, L"uninstall.exe");
  const std::wstring name = info.shortcutName;
  // A link's comment is the product's name and what the link is, as two words.
  auto describe = [&name](int textId) { return name + L" " + GetUiText(textId); };
  const std::wstring appDescription = describe(39);
  // The places always exist on the system the links were designed for; a fresh account here
  // may lack them, and a missing place would drop its links silently.
  for (int where : {static_cast<int>(kShortcutPrograms), static_cast<int>(kShortcutCommonPrograms),
                    static_cast<int>(kShortcutDesktop)}) {
    if (where == kShortcutDesktop && !info.desktop) continue;
    const std::wstring place = GetShortcutFolder(where);
    if (!place.empty()) MakeDirs(place.c_str());
  }
  if (info.desktop) {
    CreateShortcutAt(target.c_str(), info.programFolder.c_str(), name.c_str(), kShortcutDesktop, nullptr,
                     appDescription.c_str(), nullptr, nullptr);
    WriteLog("Create DESKTOP Icons Finish.");
  }
  auto groupLinks = [&](int where) {
    const std::wstring uninstallName = GetUiText(50), onlineName = GetUiText(49);
    const std::wstring uninstallDescription = describe(38), homeDescription = describe(41);
    CreateShortcutAt(uninstaller.c_str(), info.programFolder.c_str(), uninstallName.c_str(), where, name.c_str(),
                     uninstallDescription.c_str(), nullptr, nullptr);
    CreateShortcutAt(info.homePageLink.c_str(), nullptr, onlineName.c_str(), where, name.c_str(),
                     homeDescription.c_str(), nullptr, nullptr);
  };
  if (info.startMenu) {
    groupLinks(kShortcutPrograms);
    WriteLog("Create START_MENU Icons Finish.");
  }
  if (info.commonStartMenu) {
    groupLinks(kShortcutCommonPrograms);
    WriteLog("Create COMMON_MENU Icons Finish.");
  }
  for (int where : {static_cast<int>(kShortcutPrograms), static_cast<int>(kShortcutCommonPrograms)}) {
    CreateShortcutAt(target.c_str(), info.programFolder.c_str(), name.c_str(), where, name.c_str(),
                     appDescription.c_str(), nullptr, nullptr);
  }
}

int SetupDlg::PostInstallCheck() {
  m_bPostCheckDone = false;
  std::wstring installPath;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    installPath = m_strInstallPath;
  }
  std::string folder = WideStringToOem(installPath);
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += "/";
  const std::wstring checker = AnsiToWide(folder) + L"lxcheck.exe";
  if (!Exists(checker)) {
    WriteLog("TokenChecker not found,wait 2 s\n");
    Sleep(2000);
  }
  if (!Exists(checker)) {
    WriteLog("TokenChecker not found,%s\n", folder.c_str());
    std::string names;
    bool any = false;
    for (const std::wstring& entry : ListFolderEntries(AnsiToWide(folder), false)) {
      std::wstring leaf = entry.substr(entry.find_last_of(L"/\\") == std::wstring::npos ? 0 : entry.find_last_of(L"/\\") + 1);
      if (leaf.size() < 4 || leaf.compare(leaf.size() - 4, 4, L".exe") != 0) continue;
      any = true;
      if (leaf == L"." || leaf == L"..") continue;
      names += WideStringToOem(leaf) + "|";
    }
    if (!any) {
      WriteLog("get install file list not fail\n");
    } else if (names.empty()) {
      WriteLog("empty\n");
    } else {
      WriteLog("%s\n", names.c_str());
    }
  }
  if (m_pStats) m_pStats->GetTokenFromCookies(folder);
  m_bPostCheckDone = true;
  return 0;
}

int SetupDlg::ShowFinishWebPage(int isNew, bool earlier) {
  if (!SetupParams::IsShowFinishPage()) return 0;
  WriteLog("ShowFinishWebPage bNewFlag(%d)", isNew);
  if (!isNew) return 0;
  const bool package64 = IsPackage64();
  std::string url = earlier ? (package64 ? GetCfgFinishPageAltX64(true) : GetCfgFinishPageAltX86(true))
                            : (package64 ? GetCfgFinishPageX64(true) : GetCfgFinishPageX86(true));
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    url += m_setupInfo.VersionText();
  }
  WriteLog("ShowFinishWebPage : bNewFlag.\n");
  url = AppendClientParams(url);
  url = AppendTrackParams(url, true, earlier ? 2 : 1, "");
  url = AppendAppFromParam(url);
  WriteLog("thankyou url: %s\n", url.c_str());
  if (!StartUnlessClosed([&] {
        g_nShellExecuteReturn = OpenUrl(WideStringToUtf8(AnsiToWide(url))) ? kOpenSucceeded : kOpenFailed;
      })) {
    WriteLog("Thank-you page not opened: the dialog closed.\n");
    return 0;
  }
  WriteLog("ShellExecute return : %d\n", static_cast<int>(g_nShellExecuteReturn));
  return isNew;
}

bool SetupDlg::RunMainExe(const std::wstring& folder, const std::wstring& exe, bool isNew, std::atomic<bool>& restart) {
  const std::wstring path = JoinPath(folder, exe);
  WriteLog("Run MainExe.exe /install");
  if (!Exists(path)) {
    WriteLog("Run exe failed. main exe con't found\n.");
    return false;
  }
  std::wstring parameters;
  if (SetupParams::IsSilent()) {
    parameters = L"/install  /add_plan";
  } else {
    parameters = L"/install";
    bool join = false;
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      join = m_pChkJoinPlan && m_pChkJoinPlan->IsChecked() != 0;
    }
    if (join) parameters += L" /add_plan";
    if (!m_strRandomId.empty()) parameters += L" /ID:" + AnsiToWide(m_strRandomId);
  }
  if (isNew) parameters += L" /new ";
  parameters += L" --app-from " + (m_strAppFrom.empty() ? std::wstring(L"official") : AnsiToWide(m_strAppFrom));
  if (!m_strOption.empty()) parameters += L" /option:" + AnsiToWide(m_strOption);
  if (!m_strSource.empty()) parameters += L" /source:" + AnsiToWide(m_strSource);
  if (g_nDownloadSeconds > 0) parameters += L" /time:" + std::to_wstring(g_nDownloadSeconds.load()) + L" ";
  WriteLog("Run Install Params: %s.\n", WideStringToOem(parameters).c_str());

  int exitCode = 0;
  int pid = 0;
  bool started = false;
  // The close's lock is held through the start only, not through the wait for the run.
  if (!StartUnlessClosed([&] {
        started = StartProcess(WideStringToUtf8(path), SplitCommandLine(WideStringToUtf8(parameters)), "", &pid);
      })) {
    WriteLog("Run MainExe not started: the dialog closed.\n");
    return false;
  }
  if (started) {
    if (!WaitForProcess(pid, GetCfgMainExeWaitSeconds() * 1000, &exitCode)) {
      TerminateProcess(pid);
      // Reaped after the termination, so no finished child is left behind.
      WaitForProcess(pid, -1, &exitCode);
      exitCode = 0;
    }
  }
  restart = IsRestartExitCode(exitCode);
  return true;
}

void SetupDlg::RunApp(const std::wstring& arguments) {
  const std::wstring path = JoinPath(GetPackageInstallPath(), MainExeName(IsPackage64()));
  WriteLog("Run Tarvex!!! %s", WideStringToOem(path).c_str());
  ShellExecuteUnelevated(path.c_str(), arguments.c_str(), nullptr, SW_SHOWNORMAL);
  WriteLog("Finish and Close Setup!");
}

void SetupDlg::WriteUninstallEntry() {
  const bool package64 = IsPackage64();
  std::string key = GetCfgOldProductName();
  if (!key.empty()) {
    if (package64) key += " (x64)";
  } else {
    key = AppendArchSuffix(GetSetupName());
  }
  std::string version, productName, buildDate, helpLink;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    version = m_setupInfo.VersionText();
    productName = m_setupInfo.ProductName();
    buildDate = m_setupInfo.BuildDate();
    helpLink = m_setupInfo.HelpLink();
  }
  const std::string folder = WideStringToOem(GetPackageInstallPath()).substr(0, 259);
  const std::string uninstaller = "\"" + JoinPathA(folder, "uninstall.exe") + "\"";
  const std::string mainExe = package64 ? GetCfgMainExeNameX64() : GetCfgMainExeNameX86();
  std::string displayName;
  if (m_bFromWinStore) {
    displayName = GetCfgUninstallName();
  } else {
    displayName = AppendArchSuffixToName(productName);
    // Without a build date the name carries no empty " ()".
    if (!buildDate.empty()) displayName += " (" + buildDate + ")";
  }
  const char* k = key.c_str();
  SetUninstallString(k, "DisplayIcon", JoinPathA(folder, mainExe).c_str());
  SetUninstallString(k, "Version", version.c_str());
  SetUninstallString(k, "DisplayVersion", version.c_str());
  SetUninstallString(k, "DisplayName", displayName.c_str());
  SetUninstallDword(k, "EstimatedSize", kEstimatedSize);
  SetUninstallString(k, "HelpLink", helpLink.c_str());
  // An empty or unreadable build date gives no install date rather than a wrong one.
  const std::string installDate = InstallDateFromBuildDate(buildDate);
  if (!installDate.empty()) SetUninstallString(k, "InstallDate", installDate.c_str());
  SetUninstallString(k, "InstallLocation", folder.c_str());
  SetUninstallDword(k, "NoModify", 1);
  SetUninstallDword(k, "NoRepair", 1);
  SetUninstallString(k, "Publisher", GetCfgCompanyName().c_str());
  SetUninstallString(k, "QuietUninstallString", (uninstaller + " /SILENT").c_str());
  SetUninstallDword(k, "sEstimatedSize2", kEstimatedSize2);
  SetUninstallString(k, "UninstallString", uninstaller.c_str());
  SetUninstallString(k, "URLInfoAbout", helpLink.c_str());
  SetUninstallString(k, "URLUpdateInfo", helpLink.c_str());
  if (!SetupParams::IsSilent()) {
    SetUninstallDword(k, "cfg_flag", static_cast<uint32_t>(m_nCfgFlag));
    WriteLog("Write Setup Cfg Flag : %d, root(%s), key(%s).\n", m_nCfgFlag, key.c_str(), "cfg_flag");
  }
}

int SetupDlg::DoInstallPhase() {
  // A confirmed close ends the install: no step that has not begun starts afterwards. The
  // report then keeps the user's cancel: no result of the install is recorded after it.
  if (CloseConfirmed()) {
    WriteLog("Install not started: the dialog closed.\n");
    return 0;
  }
  std::wstring packageRoot, packagePath, installPath;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    packageRoot = m_strPackageRoot;
    packagePath = m_strPackagePath;
    installPath = m_strInstallPath;
  }
  // The unpack's frames, also for a new try after a failed unpack, which comes here straight
  // from the Install button (that chose the download's frames).
  m_nRenderPhase = 1;
  m_bUnpackScreenshotTaken = false;
  m_nShownUnpackPermille = -1;
  if (m_pReport) m_pReport->SetInstallStart();
  WriteLog("Do Install File : %s", WideStringToOem(packagePath).c_str());
  StopListedProcesses();
  if (!Exists(installPath)) {
    installPath = GetDefaultInstallPath();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_strInstallPath = installPath;
  }
  const bool package64 = IsPackage64();
  OnInstallTarget(installPath, MainExeName(package64));
  WriteLog("Install Path : %s", WideStringToOem(installPath).c_str());
  const bool earlier = GetOldInstallPath();
  const int isNew = IsNewInstall(installPath);
  StopListedProcesses();
  // The listed files of an earlier install are moved aside only for an unpack that follows.
  if (!StartUnlessClosed([&] {
        WriteLog("Begin depack file.\n");
        if (!BeforeInstall(installPath, m_bRestartPending)) WriteLog("process Before Install Error.\n");
      })) {
    WriteLog("Install not started: the dialog closed.\n");
    return 0;
  }

  if (m_bRestartPending) {
    const int answer = ShowSetupMessageBox(m_hWnd, GetCfgProductNameW(), GetUiText(42), GetUiText(11));
    OnInstallProgress(1, 1000, 0);
    UpdateCtrlStatus(2);
    m_eInstall = 2;
    std::string name = GetCfgProductName();
    for (char& c : name) {
      if (c == ' ') c = '_';
    }
    name += "_Once";
    const std::string command = WideStringToOem(packagePath);
    const bool added = SetRunOnceValue(name.c_str(), command.c_str());
    WriteLog("Add Run Once : Rel = %d, path(%s)", added ? 1 : 0, command.c_str());
    if (m_pReport) m_pReport->SetInstallResult(InstallInfo(true, m_bThankYouShown));
    // Only the box's close button declines the restart.
    if (answer != kBoxCloseButton) RestartWindows();
    CloseWithReason("restart");
    return 0;
  }

  const int result = InstallFile(packageRoot, packagePath, installPath);
  WriteLog("Install File Result %0X", static_cast<unsigned>(result));
  m_bInstallOk = result >= 0;
  if (result < 0) {
    WriteLog("Install File FAILED error code = %0X, last error = %d.\n", static_cast<unsigned>(result),
             GetPackageErrorCode());
    // The failed page with Try Again, never the finished page's success mark: a new try
    // unpacks the package already downloaded. Its line says what the unpack met.
    m_nFailedPageText = FailedPageTextOf(GetUnpackFailure());
    // The report has the failure already: the unpack's failure event recorded it as it was
    // met, unless a close had been confirmed before.
    m_eInstall = 3;
    UpdateCtrlStatus(3);
    SaveScreenshot("install-failed");
    return 0;
  }

  m_nInstallPermille = 1000;
  // A close confirmed after the unpack began: the files stay, removable through the
  // Uninstall entry, and nothing more is made, opened or started.
  auto stopAfterUnpack = [this] {
    WriteLog("Install stopped after the unpack: the dialog closed.\n");
    WriteUninstallEntry();
    return 0;
  };
  const std::wstring programFolder = GetPackageInstallPath();
  const std::wstring mainExe = MainExeName(package64);
  const std::wstring shortcutName = AnsiToWide(AppendArchSuffixToName(GetCfgProductName()));
  std::wstring homePage;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    homePage = AnsiToWide(GetCfgHomePageUrl() + m_setupInfo.VersionText());
  }
  ShortcutInfo info;
  info.programFolder = programFolder;
  info.mainExe = mainExe;
  info.shortcutName = shortcutName;
  info.homePageLink = homePage;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    info.desktop = (SetupParams::IsSilent() && (m_nCfgFlag & 1)) || (m_pChkDesktopIcon && m_pChkDesktopIcon->IsChecked());
  }
  if (!SetupParams::IsDesktopIconAllowed()) info.desktop = false;
  info.startMenu = info.commonStartMenu = m_bFromWinStore;
  const std::wstring linkFile = shortcutName + L".lnk";
  if (!StartUnlessClosed([&] {
        WriteLog("Create Icons for %s", package64 ? "x64" : "x86");
        for (int i = 0; i < 3; ++i) {
          DeleteProgramGroup(shortcutName.c_str());
          DeleteShortcutFile(kShortcutQuickLaunch, linkFile.c_str());
          DeleteShortcutFile(kShortcutTaskbar, linkFile.c_str());
        }
        CreateShortcuts(info);
        StartPostInstallCheckThread();
      })) {
    return stopAfterUnpack();
  }
  for (int i = 0; i < 3; ++i) RefreshShellIconSize();
  WriteLog("Refresh Icons Finish.");

  m_strRandomId = CreateRandomId();
  m_bThankYouShown = m_bFromWinStore ? false : ShowFinishWebPage(isNew, earlier) != 0;
  WriteLog("New : %d\n", isNew);
  // Recorded only while no close is confirmed: a close before it stays the user's cancel.
  if (!StartUnlessClosed([&] {
        if (m_pReport) m_pReport->SetInstallResult(InstallInfo(true, m_bThankYouShown));
      })) {
    return stopAfterUnpack();
  }
  RunMainExe(programFolder, mainExe, isNew != 0, m_bRestartPending);
  if (CloseConfirmed()) return stopAfterUnpack();

  WriteLog("UpdateCtrlStatus(AfterInstall)");
  UpdateCtrlStatus(2);
  m_eInstall = 2;

  WriteUninstallEntry();
  m_nRenderPhase = 3;
  for (int i = 0; i < 3; ++i) UpdateCtrlStatus(2);
  WriteLog("Finish(AfterInstall)");
  if (m_pReport) m_pReport->SetInstallResult(InstallInfo(true, m_bThankYouShown));
  SaveScreenshot("finished");

  bool runAfter = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    runAfter = m_pChkRunAfterInstall && m_pChkRunAfterInstall->IsChecked();
  }
  // A close on the finished page, where the product has run its "/install" already, skips
  // only the start of the product after the install.
  if (SetupParams::IsSilent()) {
    g_bAutoRunApp = false;
    const bool open = StartUnlessClosed([this] {
      if (SetupParams::IsRunApp()) RunApp(L" --installmode --runapp");
    });
    if (open) CloseWithReason("silent");
  } else if (runAfter) {
    const bool open = StartUnlessClosed([this] {
      g_bAutoRunApp = true;
      RunApp(L" --installmode --runapp");
    });
    if (open) {
      CloseWithReason("auto_run_app");
    } else {
      g_bAutoRunApp = false;
    }
  } else {
    g_bAutoRunApp = false;
  }
  return 0;
}
