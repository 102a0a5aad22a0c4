// The install thread's first phase: the package is downloaded into Downloads, the result
// goes to the statistics report, and on success the thread goes on to the install phase.
#include <cstdio>
#include <functional>

#include "download/downloader.h"
#include "foundation/folders.h"
#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "package/package_error.h"
#include "package/resource_data.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "reporting/stats_report.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

constexpr size_t kMaxTargetPath = 259;

// Downloads poll once a second and pause before the result is read; tests shrink both.
int g_pollMs = 1000;
int g_settleMs = 2000;
int g_beforeInstallMs = 1000;

ReportUrlEntry ToEntry(const UrlCfg& url) {
  ReportUrlEntry entry;
  entry.url = url.url;
  entry.valid = url.valid;
  entry.pingTime = url.ping;
  entry.domain = url.domain;
  entry.networkNotFull = url.networkNotFull;
  entry.pingAnswered = url.pingAnswered;
  entry.manifestSize = url.expectedSize;
  entry.remoteSize = url.remoteSize;
  return entry;
}

ReportDownloadInfo BuildDownloadInfo(IDownloader* downloader, int result) {
  ReportDownloadInfo info;
  for (const UrlCfg& url : downloader->GetAllUrls()) info.allLinks.push_back(ToEntry(url));
  const std::vector<DomainSizeInfo> sizes = downloader->GetDomainSizes();
  const std::vector<BackupSwitchInfo> switches = downloader->GetBackupSwitches();
  for (const UrlCfg& url : downloader->GetUsedUrls()) {
    ReportUrlEntry entry = ToEntry(url);
    for (const DomainSizeInfo& size : sizes) {
      if (size.domain == url.domain) {
        entry.downloadedKiB = size.size;
        break;
      }
    }
    std::vector<int32_t> reasons;
    for (const BackupSwitchInfo& change : switches) {
      if (change.domain != url.domain) continue;
      reasons.push_back(change.reason);
      MarkBackupUse(info, change.reason);
    }
    entry.switchReasons = BuildSwitchReasons(reasons);
    info.usedLinks.push_back(entry);
  }
  info.backupKiB = downloader->GetBackupKiB();
  info.downloadSucceeded = result == kStateFinished;
  info.errorCode = downloader->GetErrorCode();
  info.errorName = downloader->GetErrorName();
  info.curlResult = downloader->GetCurlError();
  info.lastFailedLink = downloader->GetLastFailLink();
  info.repairLink = downloader->GetRepairLink();
  return info;
}

// Tests put their own downloader in place of the engine's.
std::function<IDownloader*()> g_downloaderFactory;

bool MakeDownloader(IDownloader** out) {
  if (g_downloaderFactory) {
    *out = g_downloaderFactory();
    return *out != nullptr;
  }
  return CreateDownloader(out);
}

}  // namespace

void SetDownloaderFactoryForTesting(std::function<IDownloader*()> factory) { g_downloaderFactory = std::move(factory); }

void SetDownloadPhaseTimingForTesting(int pollMs, int settleMs, int beforeInstallMs) {
  g_pollMs = pollMs;
  g_settleMs = settleMs;
  g_beforeInstallMs = beforeInstallMs;
}

int DownloadPercentOf(int value1, int value2) {
  const uint32_t done = static_cast<uint32_t>(value1), total = static_cast<uint32_t>(value2);
  if (total == 0) return 0;
  const double percent = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  if (percent <= 0.0) return 0;
  if (percent >= 100.0) return 100;
  return static_cast<int>(percent);
}

std::string SetupDlg::BuildDownloadTargetPath() {
  std::string leaf = GetCfgProductName();
  if (!m_strVersion.empty()) leaf += "(" + m_strVersion + ")";
  leaf += ".exe";
  const std::wstring path = GetDownloadsPath(GetCfgInstallFolderNameW().c_str(), AnsiToWide(leaf).c_str(), true);
  std::string narrow = WideToAnsi(path);
  // The path is handed on in a 260-byte buffer: a longer one is refused, never cut.
  if (narrow.size() > kMaxTargetPath) return {};
  return narrow;
}

int SetupDlg::OnDownloadProgress(int code, int value1, int value2) {
  switch (code) {
    case 3: {
      m_nDownloadPercent = DownloadPercentOf(value1, value2);
      char line[260];
      std::snprintf(line, sizeof line, "Current Download Pos : %d.\n", static_cast<int>(m_nDownloadPercent));
      OutputDebugStringA(line);
      break;
    }
    case 4:
      g_bDownloadEnded = true;
      std::fputs("\nDownload Failed!!\n", stdout);
      break;
    case 5:
      std::fputs("\nDownload Finish!!\n", stdout);
      m_bDownloadFinished = true;
      if (value2 == 1) g_bDownloadComplete = true;
      g_bDownloadEnded = true;
      break;
    default:
      break;
  }
  return 1;
}

IDownloader* SetupDlg::SwapDownloader(IDownloader* downloader) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  IDownloader* previous = m_pDownloader;
  m_pDownloader = downloader;
  return previous;
}

int SetupDlg::DoInstall() {
  m_bInstallStarted = true;
  // Each try starts from no package error: a failed unpack's error is the process's until
  // reset, and must not reach the report of a later try.
  SetPackageErrorCode(kPackageNoError);
  if (m_pReport) m_pReport->SetStarted();
  bool havePackage = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    havePackage = !m_strPackagePath.empty();
  }
  if (havePackage) return DoInstallPhase();

  m_bDownloadScreenshotTaken = false;
  m_nShownDownloadPermille = -1;
  const std::string target = BuildDownloadTargetPath();
  // The painter reads the downloader's status under the dialog's lock: the downloader is
  // taken from it under that lock before anything stops or releases it.
  if (IDownloader* earlier = SwapDownloader(nullptr)) ReleaseDownloaderAsync(earlier);
  IDownloader* downloader = nullptr;
  if (target.empty() || !MakeDownloader(&downloader) || !downloader) {
    // Nothing was downloaded: the failed page with Try Again, never the finishing steps.
    if (target.empty()) WriteLog("Download target path too long.\n");
    else WriteLog("SetupDlg::DoInstall pDownload = NULL.\n");
    return ShowDownloadFailedPage();
  }
  if (m_pReport) m_pReport->SetDownloadStart();
  // Cleared once, before the downloader can send its end event, so that event is never lost.
  g_bDownloadEnded = false;
  m_nDownloadPercent = 0;
  downloader->SetCallback(
      [this](int code, int value1, int value2) { return OnDownloadProgress(code, value1, value2); });
  // The folders below Downloads are the installer's own: no link planted among them is
  // followed, by the download, its checks or the unpack.
  const std::string downloadsRoot = WideToAnsi(GetDownloadsPath(nullptr, nullptr, false));
  downloader->SetTargetRoot(downloadsRoot);
  SwapDownloader(downloader);

  const std::string manifest = LoadResourceData(IsPackage64() ? 502 : 501, "xml");
  if (manifest.empty()) {
    // The downloader stays with the dialog until the next try releases it.
    return ShowDownloadFailedPage();
  }
  downloader->StartFromBuffer(manifest.data(), static_cast<int>(manifest.size()), target);
  g_dwDownloadStartTick = GetTickCount();
  for (;;) {
    // A closed dialog downloads no further: the program waits for this thread before it ends.
    if (m_bClosing) break;
    const bool running = downloader->IsRunning();
    if (!running && g_bDownloadEnded) break;
    // A downloader that stopped in an end state without an end event must not hold the
    // thread for ever.
    if (!running) {
      const int state = downloader->GetState();
      if (state == kStateNeedUpdate || state == kStateFailed || state == kStateFinished) break;
    }
    m_bUsingBackup = downloader->IsUsingBackup();
    PauseUnlessClosing(g_pollMs);
  }
  g_nDownloadSeconds = static_cast<int32_t>((GetTickCount() - g_dwDownloadStartTick) / 1000);
  // A close during the settle pause ends the try as one during the download does.
  if (!m_bClosing) PauseUnlessClosing(g_settleMs);
  if (m_bClosing) {
    WriteLog("Download stopped: the dialog closed.\n");
    SwapDownloader(nullptr);
    downloader->Stop();
    // Deleted here rather than on a thread of its own: its destructor waits for its
    // transfers, and the program, which waits for this thread, then leaves nothing behind.
    delete downloader;
    return 0;
  }
  if (g_bDownloadComplete) g_nDownloadSeconds = 1;

  const int result = downloader->GetState();
  WriteLog("Download Finish Result : %s(%d).\n", result == kStateFinished ? "succeed" : "failed", result);
  if (m_pReport) m_pReport->SetDownloadResult(BuildDownloadInfo(downloader, result));
  m_bDownloadOk = result == kStateFinished;
  m_nDownloadErrorCode = downloader->GetErrorCode();
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_strDownloadErrorName = downloader->GetErrorName();
  }
  m_bUsingBackup = downloader->IsUsingBackup();
  SwapDownloader(nullptr);
  downloader->Stop();
  ReleaseDownloaderAsync(downloader);

  const std::string manifestCopy = target + ".cfg";
  const std::string nativeTarget = ToNativePath(AnsiToWide(target));
  const std::string nativeCopy = ToNativePath(AnsiToWide(manifestCopy));
  if (PathExists(nativeCopy)) DeleteFile(nativeCopy);

  if (PathExists(nativeTarget) && result == kStateFinished) {
    WriteLog("Begin install...\n");
    {
      std::lock_guard<std::recursive_mutex> lock(m_mutex);
      m_strPackagePath = AnsiToWide(target);
      m_strPackageRoot = AnsiToWide(downloadsRoot);
    }
    UpdateCtrlStatus(1);
    m_eInstall = 1;
    m_nRenderPhase = 1;
    // The install phase itself starts only while the dialog is open.
    PauseUnlessClosing(g_beforeInstallMs);
    return DoInstall();
  }
  if (result == kStateNeedUpdate) {
    WriteLog("Download Failed. App need update.\n");
    MessageBoxW(nullptr, GetUiText(45), L"ERROR", MB_OK);
  } else {
    WriteLog("Download Failed. Show retry.\n");
  }
  return ShowDownloadFailedPage();
}

int SetupDlg::ShowDownloadFailedPage() {
  m_nFailedPageText = 44;
  m_eInstall = 3;
  UpdateCtrlStatus(3);
  SaveScreenshot("download-failed");
  return 0;
}
