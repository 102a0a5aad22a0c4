// The Install button: one button for the ready, failed and finished pages; the checks made
// before an install starts; the start of the install thread.
#include <atomic>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/process_control.h"
#include "foundation/system_queries.h"
#include "foundation/text_conversion.h"
#include "package/resource_data.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/volume.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

// Whether an Install press has started the render thread (tests ask).
std::atomic<bool> g_renderThreadStarted{false};

bool IsChecked(CheckButtonCtrl* box) { return box && box->IsChecked() != 0; }

// Whether the path lies on the file system that holds "/" (the system drive's rule).
bool OnSystemVolume(const std::string& path) {
  VolumeInfo target, root;
  if (!GetVolumeInfo(path, &target) || !GetVolumeInfo("/", &root)) return false;
  return target.mountPoint == root.mountPoint;
}

}  // namespace

bool IsRenderThreadStarted() { return g_renderThreadStarted; }
void ResetRenderThreadForTesting() { g_renderThreadStarted = false; }

int OsBitForVersion(uint32_t major, uint32_t minor, uint32_t build) {
  build &= 0xFFFF;
  if (build >= 22000) return 0x40;
  if (major >= 10) return 0x20;
  if (major == 6) {
    switch (minor) {
      case 3:
        return 0x10;
      case 2:
        return 0x08;
      case 1:
        return 0x04;
      case 0:
        return 0x02;
      default:
        return 0;
    }
  }
  return 0x01;
}

uint64_t ManifestPackageSize(const std::string& manifest) {
  const size_t element = manifest.find("<download");
  if (element == std::string::npos) return 0;
  const size_t end = manifest.find('>', element);
  const size_t attribute = manifest.find(" size=\"", element);
  if (attribute == std::string::npos || (end != std::string::npos && attribute > end)) return 0;
  uint64_t size = 0;
  for (size_t i = attribute + 7; i < manifest.size() && manifest[i] >= '0' && manifest[i] <= '9'; ++i) {
    if (size > (UINT64_MAX - 9) / 10) return 0;
    size = size * 10 + static_cast<uint64_t>(manifest[i] - '0');
  }
  return size;
}

bool SetupDlg::IsOSSupported() {
  if (!IsWindows7OrLater()) return false;
  uint32_t major = 0, minor = 0, build = 0;
  GetNtVersionNumbers(&major, &minor, &build);
  return (OsBitForVersion(major, minor, build) & GetCfgOsMask()) != 0;
}

uint64_t SetupDlg::GetRequiredPackageSize() {
  uint64_t size = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    size = m_setupInfo.PayloadSize();
  }
  // The block is never given a size before the download, so the manifest's size stands in:
  // without it the check would refuse only a full disk.
  if (size == 0) size = ManifestPackageSize(LoadResourceData(IsPackage64() ? 502 : 501, "xml"));
  return size;
}

bool SetupDlg::IsUsableInstallPath(const std::wstring& path) {
  return !path.empty() && (path[0] == L'/' || path[0] == L'\\') && path.size() < static_cast<size_t>(kMaxPath);
}

void SetupDlg::RefuseInstallPath() {
  std::wstring caption, lastGood;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    caption = AnsiToWide(m_setupInfo.FullProductName());
    lastGood = m_strInstallPath;
  }
  if (m_hEditPath) SetWindowTextW(m_hEditPath, lastGood.c_str());
  ShowSetupMessageBox(m_hWnd, caption, GetUiText(33), GetUiText(11));
}

bool SetupDlg::ValidateInstall() {
  std::wstring caption;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    caption = AnsiToWide(m_setupInfo.FullProductName());
  }
  const std::wstring ok = GetUiText(11);
  if (IsPackage64() && !Is64BitWindows()) {
    WriteLog("OnBtnInstall(MySkinMessagxBox)");
    ShowSetupMessageBox(m_hWnd, caption, GetUiText(35), ok);
    return false;
  }
  if (!IsOSSupported() || !CanInstall()) {
    WriteLog("OnBtnInstall(MySkinMessagxBox)");
    ShowSetupMessageBox(m_hWnd, caption, GetUiText(32), ok);
    return false;
  }

  std::wstring path;
  if (SetupParams::IsSilent()) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    path = m_strInstallPath;
  } else if (m_hEditPath) {
    wchar_t buffer[521] = {};
    GetWindowTextW(m_hEditPath, buffer, 520);
    path = buffer;
  }
  // A relative path would be made and installed into the working folder: never created.
  const bool usable = IsUsableInstallPath(path);
  if (usable) MakeDirs(path.c_str());
  const std::string oemPath = WideStringToOem(path);
  WriteLog("Install Path Info : %s .", oemPath.c_str());
  if (!usable || !PathExists(ToNativePath(path))) {
    RefuseInstallPath();
    return false;
  }

  std::wstring previous;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    previous = m_strInstallPath;
    m_strInstallPath = path;
  }

  const uint64_t size = GetRequiredPackageSize();
  const double extra = OnSystemVolume(ToNativePath(path)) ? static_cast<double>(size) : 0.0;
  const uint64_t requiredBytes =
      static_cast<uint64_t>(extra + static_cast<double>(size) / 0.30000000000000004 * 1.1);
  const uint64_t requiredMb = requiredBytes / 1024 / 1024;
  const uint64_t freeMb = GetDiskFreeMegabytes(path);
  WriteLog("FreeSpace Info : %lld MB in %s .", static_cast<long long>(freeMb), oemPath.c_str());
  if (freeMb <= requiredMb) {
    ShowSetupMessageBox(m_hWnd, caption, GetUiText(34), ok);
    return false;
  }
  if (path != previous) g_bInstallPathChanged = true;
  return true;
}

int SetupDlg::OnBtnInstall() {
  KillTimer(m_hWnd, kCountdownTimer);
  WriteLog("SetupDlg::OnBtnInstall, eInstall(%d).\n", static_cast<int>(m_eInstall));
  // A test's stand-in takes the press instead of the install flow.
  if (m_pInstallPress) return m_pInstallPress->OnInstallPress(*this);

  const int state = m_eInstall;
  if (state == 0) SaveReadyScreenshot();
  if (state == 2) {
    if (m_bRestartPending) {
      RestartWindows();
    } else {
      std::wstring arguments = L" --installmode";
      if (!m_strOption.empty()) arguments += L" --option " + AnsiToWide(m_strOption);
      if (!m_strSource.empty()) arguments += L" --installsource " + AnsiToWide(m_strSource);
      g_bUserRunApp = true;
      RunApp(arguments);
    }
    return static_cast<int>(SendMessageW(m_hWnd, WM_CLOSE, 0, 0));
  }
  if (state != 0 && state != 3) {
    WriteLog("OnBtnInstall(what ?" "?" "?)");
    return 0;
  }
  if (!ValidateInstall()) {
    if (SetupParams::IsSilent()) CloseWithReason("silent");
    return 0;
  }
  WriteLog("OnBtnInstall(OnInstall)");
  ShowOptions(false);
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_pChkOptions) m_pChkOptions->SetVisible(0);
    if (m_pStaticVersion) m_pStaticVersion->SetVisible(0);
    if (!SetupParams::IsSilent()) {
      m_nCfgFlag = 0;
      if (IsChecked(m_pChkDesktopIcon)) m_nCfgFlag |= 1;
      if (IsChecked(m_pChkJoinPlan)) m_nCfgFlag |= 2;
    }
  }
  if (m_eInstall == 3) UpdateCtrlStatus(1);
  m_bInstallFailed = false;
  m_eInstall = 1;
  m_nRenderPhase = 4;
  // A failure may have ended the render thread: each try makes sure it runs.
  g_renderThreadStarted = true;
  StartRenderThread();
  std::lock_guard<std::mutex> lock(m_installThreadsMutex);
  m_installThreads.emplace_back(InstallThreadProc, this);
  return 1;
}

void SetupDlg::JoinInstallThreads() {
  // A thread may start another (the install thread starts the post-install check).
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_installThreadsMutex);
      threads.swap(m_installThreads);
    }
    if (threads.empty()) return;
    // Joined through the layer's wait: an install thread may still send to the dialog
    // (its status, a close) while the dialog's thread waits here.
    for (std::thread& thread : threads) {
      if (thread.joinable()) JoinThread(thread);
    }
  }
}

void SetupDlg::StartPostInstallCheckThread() {
  std::lock_guard<std::mutex> lock(m_installThreadsMutex);
  m_installThreads.emplace_back(PostInstallCheckThreadProc, this);
}

void SetupDlg::SaveReadyScreenshot() {
  if (m_bReadyScreenshotTaken) return;
  m_bReadyScreenshotTaken = true;
  SaveScreenshot("ready");
}

void SetupDlg::SaveScreenshot(const char* page) {
  const char* folder = std::getenv("LUMENIX_SCREENSHOT_DIR");
  if (!m_hWnd || !folder || !*folder) return;
  // The page of the new state is composed now, not at the next refresh.
  OnPaint();
  SaveWindowScreenshot(m_hWnd, page);
}

void SetupDlg::RefreshPage() {
  OnPaint();
  const SetupPage page = CurrentPage();
  if (!m_hWnd || (page != SetupPage::Download && page != SetupPage::Unpack)) return;
  const bool download = page == SetupPage::Download;
  if ((download ? m_nShownDownloadPermille : m_nShownUnpackPermille) <= 333) return;
  if (!(download ? m_bDownloadScreenshotTaken : m_bUnpackScreenshotTaken).exchange(true)) {
    SaveWindowScreenshot(m_hWnd, download ? "downloading" : "unpacking");
  }
}
