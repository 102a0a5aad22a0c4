// Construction, initialisation, the small virtual operations and the program's holder of
// the setup dialog.
#include <cmath>
#include <cwchar>

#include "download/downloader.h"
#include "foundation/folders.h"
#include "foundation/identifiers.h"
#include "foundation/log.h"
#include "foundation/registry_values.h"
#include "foundation/text_conversion.h"
#include "foundation/ui_font.h"
#include "platform/system.h"
#include "reporting/stats_report.h"
#include "setup/product/earlier_installs.h"
#include "setup/dialog/install_type.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"

using namespace platform;

namespace {

std::mutex g_tuningMutex;
SetupDlgTuning g_tuning;

// Read by the dialog procedure and by tests from other threads.
std::atomic<CompatibleSetupDlg*> g_dialog{nullptr};
// The shadow the dialog procedure attaches; only its first Create acts.
std::unique_ptr<CWindowShadow> g_shadow = std::make_unique<CWindowShadow>();

}  // namespace

void ResetDialogShadowForTesting() { g_shadow = std::make_unique<CWindowShadow>(); }

SetupDlgTuning GetSetupDlgTuning() {
  std::lock_guard<std::mutex> lock(g_tuningMutex);
  return g_tuning;
}

void SetSetupDlgTuning(const SetupDlgTuning& tuning) {
  std::lock_guard<std::mutex> lock(g_tuningMutex);
  g_tuning = tuning;
}

// The size set here matches what OnInitDialog sets again; m_setupInfo is reset before OnInitDialog
// writes any text into it.
SetupDlg::SetupDlg() {
  m_bFixedSize = 1;
  m_nWidth = 622;
  m_nHeight = 405;
  // The setup dialog handles its own close: OK and Cancel must never end it directly.
  m_nEndFlags = 0;
  m_setupInfo.Reset();
  m_pPainter = MakePagePainter();
}

// Worker threads are stopped before any object below is freed. The compose DC gets its original
// object selected back before it is deleted, so the compose bitmap is no longer selected into a DC
// when it is deleted.
SetupDlg::~SetupDlg() {
  StopWorkerThreads();
  // A try without a manifest leaves its (never started) downloader for the next try.
  delete SwapDownloader(nullptr);
  {
    // Held while the compose objects go, so this cannot run while another holder of m_paintMutex
    // is using them.
    std::lock_guard<std::mutex> painting(m_paintMutex);
    if (m_hComposeDC) {
      SelectObject(m_hComposeDC, m_hComposeOld);
      DeleteDC(m_hComposeDC);
    }
    if (m_hComposeBitmap) DeleteObject(m_hComposeBitmap);
  }
  // Only handles recorded in m_ownedFonts are deleted. MakeFont and OnInitDialog record each font
  // they create successfully, so callers must not delete those fonts themselves.
  for (HFONT font : m_ownedFonts) DeleteObject(font);
  for (const auto& [id, bitmap] : m_skinBitmaps) DeleteObject(bitmap);
  if (m_hIcon) DestroyIcon(m_hIcon);
}

// Both the face and the page colour depend on m_bStandardLayout, which OnInitDialog sets to 1.
std::wstring SetupDlg::GetUiFontFace() const { return m_bStandardLayout ? L"微软雅黑" : GetDefaultFontFace(); }
COLORREF SetupDlg::GetPageBackColour() const { return m_bStandardLayout ? 0xFFFFFF : 0xFAF8F7; }

bool SetupDlg::IsPackage64() const { return m_setupInfo.Is64BitFlag() != 0; }

// The height is negative, so it gives the character height rather than the cell height. MulDiv
// scales from 72 per inch for points, or 96 per inch for pixels, to the screen's dpi. For example,
// 12 points at 120 dpi gives -MulDiv(12,120,72) = -20. Without a DC the code assumes 96 dpi.
HFONT SetupDlg::MakeFont(int size, bool points, bool underline) {
  HDC dc = GetDC(m_hWnd);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(m_hWnd, dc);
  LOGFONTW font;
  font.lfHeight = -MulDiv(size, dpi, points ? 72 : 96);
  font.lfUnderline = underline ? 1 : 0;
  std::swprintf(font.lfFaceName, LF_FACESIZE, L"%ls", GetUiFontFace().c_str());
  HFONT handle = CreateFontIndirectW(&font);
  if (handle) m_ownedFonts.push_back(handle);
  return handle;
}

int SetupDlg::OnInitDialog(HWND hwnd) {
  m_bStandardLayout = 1;
  m_nWidth = 622;
  m_nHeight = 405;
  m_eInstall = 0;
  m_bFromWinStore = SetupParams::IsFromWinStore();
  CommonDlg::OnInitDialog(hwnd);

  SetWindowTextA(hwnd, (GetCfgProductName() + " Installer").c_str());
  if (!m_hIcon) m_hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(107));
  if (m_hIcon) {
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  }

  // A non-empty package path makes DoInstall skip the download and go straight to the install
  // phase.
  m_strPackagePath = SetupParams::GetPackagePath();
  InitUiLanguage(GetCfgProductNameW().c_str(), 0);
  // A value given on the command line is converted to OEM. Otherwise string resource 1500 is used;
  // the buffer is zeroed, so a missing resource leaves the name empty.
  const std::wstring appFrom = SetupParams::GetAppFrom();
  if (!appFrom.empty()) {
    m_strAppFrom = WideStringToOem(appFrom);
  } else {
    char buffer[260] = {};
    LoadStringA(nullptr, 1500, buffer, sizeof(buffer));
    m_strAppFrom = buffer;
  }

  // Fonts of the renderer.
  {
    // The title font is 22 points and the small font is 14 pixels at 96 dpi. The small font uses
    // the UI face only on Japanese systems.
    HDC dc = GetDC(hwnd);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) ReleaseDC(hwnd, dc);
    LOGFONTW title;
    title.lfHeight = -MulDiv(22, dpi, 72);
    std::swprintf(title.lfFaceName, LF_FACESIZE, L"%ls", GetUiFontFace().c_str());
    m_hFontTitle = CreateFontIndirectW(&title);
    LOGFONTW small;
    small.lfHeight = -MulDiv(14, dpi, 96);
    std::swprintf(small.lfFaceName, LF_FACESIZE, L"%ls", IsJapaneseSystem() ? GetUiFontFace().c_str() : L"ArialMT");
    m_hFontSmall = CreateFontIndirectW(&small);
    if (m_hFontTitle) m_ownedFonts.push_back(m_hFontTitle);
    if (m_hFontSmall) m_ownedFonts.push_back(m_hFontSmall);
  }

  // Renderer geometry, skin bitmaps and buffers.
  m_ptCentre = POINT{m_nWidth / 2, m_nHeight - 50};
  // The distance from the centre to the top corners. With 622×405 the centre is (311,355), and
  // sqrt(311²+355²) ≈ 471.96 truncates to 471.
  m_nMaxRadius = static_cast<int32_t>(std::sqrt(double(m_ptCentre.x) * m_ptCentre.x + double(m_ptCentre.y) * m_ptCentre.y));
  m_bmRingEmpty.Load(190);
  // The ring bitmap is centred horizontally on the centre point. Vertically it sits midway in the
  // space above the centre, plus 2. m_nCircleRadius is the distance from the centre to the ring's
  // top-left corner.
  m_ptCircle = POINT{m_ptCentre.x - m_bmRingEmpty.m_nWidth / 2, (m_ptCentre.y - m_bmRingEmpty.m_nHeight) / 2 + 2};
  {
    const double dx = m_ptCentre.x - m_ptCircle.x, dy = m_ptCentre.y - m_ptCircle.y;
    m_nCircleRadius = static_cast<int32_t>(std::sqrt(dx * dx + dy * dy));
  }
  m_bmCircleUnpack.Load(132);
  m_bmFinishBadge.Load(133);
  m_bmRingFull.Load(183);
  m_bmRingFailed.Load(182);
  m_bmUnused184.Load(184);
  m_bmFinishPicture.Load(185);
  m_bmBackground.Load(191);
  // Here 622×405 = 251910 pixels. Both back buffers start with every bit set. m_pDistance holds
  // each pixel's distance from m_ptCentre, computed once, stored row by row at index y*width+x.
  const size_t pixels = static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight);
  m_pBackBuffer[0].assign(pixels, 0xFFFFFFFFu);
  m_pBackBuffer[1].assign(pixels, 0xFFFFFFFFu);
  m_pDistance.resize(pixels);
  for (int y = 0; y < m_nHeight; ++y) {
    for (int x = 0; x < m_nWidth; ++x) {
      const int dx = x - m_ptCentre.x, dy = y - m_ptCentre.y;
      m_pDistance[static_cast<size_t>(y) * m_nWidth + x] = std::sqrt(double(dx * dx + dy * dy));
    }
  }
  m_pRippleLut.assign(kRippleLutSize, 0);

  // The package information block.
  m_setupInfo.Set64BitFlag(CfgUseX64Package() ? 1 : 0);
  // Each text goes into its own fixed offset and width in the block. The version written here is
  // overwritten below whenever ReadVersionText succeeds.
  m_setupInfo.SetText(SetupInfo::kFullNameAt, SetupInfo::kFullNameWidth, GetCfgProductName());
  m_setupInfo.SetText(SetupInfo::kProductNameAt, SetupInfo::kProductNameWidth, GetCfgProductName());
  m_setupInfo.SetText(SetupInfo::kSubFolderAt, SetupInfo::kSubFolderWidth, GetCfgShortName());
  m_setupInfo.SetText(SetupInfo::kVersionAt, SetupInfo::kVersionWidth, GetCfgFileVersion());
  m_setupInfo.SetText(SetupInfo::kCopyrightAt, SetupInfo::kCopyrightWidth, GetCfgCopyright());

  // The remembered options.
  const std::string cfgKey = AppendArchSuffix(m_setupInfo.SubFolderName());
  // The key carries the architecture suffix, so 32-bit and 64-bit packages remember their options
  // separately. OnBtnInstall rebuilds m_nCfgFlag from the check boxes (1 for desktop icon, 2 for
  // join plan) unless setup is silent.
  GetUninstallDword(cfgKey.c_str(), "cfg_flag", &m_nCfgFlag);
  WriteLog("Read Setup Cfg Flag : %d, root(%s), key(%s).\n", m_nCfgFlag, cfgKey.c_str(), "cfg_flag");

  // Controls must exist before the version label is set, since SetVersionLabel is reached only
  // when m_pStaticVersion is present.
  CreateControls();

  std::string version, label, statsVersion;
  if (ReadVersionText(&version, &label)) {
    if (m_pStaticVersion) {
      SetVersionLabel(label);
    }
    m_setupInfo.SetText(SetupInfo::kVersionAt, SetupInfo::kVersionWidth, version);
    m_strVersion = version;
    statsVersion = version;
    std::erase(statsVersion, '.');
  } else {
    m_strVersion = "1.0.0.1";
  }

  // These values are passed back to the app after install as --option and --installsource.
  ParseSetupFileName(&m_strOption, &m_strSource);
  StartPaintRefreshThread();

  ReportSetupInfo info;
  info.uuid = CreateGuidString();
  info.appId = GetCfgProductCode();
  info.option = m_strOption;
  info.source = m_strSource;
  info.version = statsVersion;
  const std::wstring logFolder = GetCfgInstallFolderNameW() + L"\\Log\\";
  info.logPath = WideStringToOem(GetDocumentsPath(logFolder.c_str(), L"install.log", false));
  info.domain = GetCfgDomain();
  info.clientId = GetCfgClientId(IsPackage64());
  info.productName = GetCfgProductName();
  info.productIs64Bit = IsPackage64();
  info.systemIs64Bit = Is64BitSystem();
  info.silent = SetupParams::IsSilent() != 0;
  m_strInstallType = InstallTypeName(DetectInstallType());
  info.installType = m_strInstallType;
  WriteLog("Install type %s.\n", m_strInstallType.c_str());

  // m_report owns the report, and m_pReport is the plain pointer that other code checks and uses.
  // It exists before a silent install can start below, since the install thread writes to it.
  // m_pStats is created only if nothing set it earlier.
  m_report = std::make_unique<StatsReport>(GetCfgStatsApiUrl(), info);
  m_pReport = m_report.get();
  m_pReport->SetAppFrom(m_strAppFrom);
  if (!m_pStats) m_pStats = MakeReportStats(m_pReport);
  StartOnlineReportThread();

  // A failure to open shared memory is only logged; setup goes on.
  if (SetupParams::IsSharedMemory()) {
    if (OpenSharedMemory(SetupParams::GetSharedMemoryName())) {
      WriteLog("Create Shared Memory success!\n");
    } else {
      WriteLog("Create Shared Memory fail! %d \n", m_sharedView.GetError());
    }
  }

  // In mode 0, silent setup starts the install at once and interactive setup starts the countdown
  // timer, which OnBtnInstall kills. Other modes wait for the user.
  if (SetupParams::IsSilent()) {
    if (SetupParams::GetMode() == 0) OnBtnInstall();
  } else if (SetupParams::GetMode() == 0) {
    SetTimer(hwnd, kCountdownTimer, static_cast<UINT>(GetSetupDlgTuning().countdownTickMs), nullptr);
  }
  m_bInitDone = true;
  TakeEndSignals();
  return 1;
}

void SetupDlg::OnCreate() { m_shadow.Create(m_hWnd, 1); }

std::string SetupDlg::AppendArchSuffix(const std::string& name) { return AppendArchSuffixFor(name, IsPackage64()); }
std::string SetupDlg::AppendArchSuffixToName(const std::string& name) {
  return AppendArchSuffixFor(name, IsPackage64());
}
// The base dialog names itself by the full product name, while CompatibleSetupDlg uses the
// sub-folder name. That choice changes the registry name FindOldInstallPath looks up.
std::string SetupDlg::GetSetupName() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_setupInfo.FullProductName();
}
std::string SetupDlg::FindOldInstallPath() {
  return FindOldInstallPathFor(GetProductRegistryName(GetSetupName(), IsPackage64()));
}
// The default hooks do nothing or accept everything. Because CanInstall returns true,
// ValidateInstall's check rests on IsOSSupported alone.
void SetupDlg::OnInstallTarget(const std::wstring&, const std::wstring&) {}
int SetupDlg::IsNewInstall(const std::wstring& installPath) {
  // The old-path lookup is passed as a callable, so it runs inside IsNewInstallAt rather than
  // before the call.
  return IsNewInstallAt(installPath, [this] { return FindOldInstallPath(); });
}
bool SetupDlg::IsRestartExitCode(int) { return false; }
bool SetupDlg::GetOldInstallPath() { return GetOldInstallPathFor(GetCfgOldInstallKey()); }
bool SetupDlg::CanInstall() { return true; }
std::wstring SetupDlg::GetDefaultInstallPath() { return GetDefaultInstallPathFor(m_bFromWinStore, IsPackage64()); }
std::string SetupDlg::GetMailText() { return {}; }

CompatibleSetupDlg::~CompatibleSetupDlg() = default;

std::string CompatibleSetupDlg::GetSetupName() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_setupInfo.SubFolderName();
}

// Puts the new dialog in place atomically; any dialog it replaces is deleted.
void CreateSetupDialog() { delete g_dialog.exchange(new CompatibleSetupDlg()); }

void ReleaseSetupDialog() {
  // Clearing the pointer first makes SetupDialogProc return 0 for later messages instead of
  // reaching a dialog that is being torn down.
  CompatibleSetupDlg* dialog = g_dialog.exchange(nullptr);
  if (!dialog) return;
  // Every thread that uses the dialog ends before it goes: the painters and the reports
  // first, then the install (a download stops once the dialog is closing) and the
  // post-install check it may have started.
  dialog->StopWorkerThreads();
  // This call loops until no thread is left, which includes threads started by threads it has
  // already joined.
  dialog->JoinInstallThreads();
  delete dialog;
}

SetupDlg* GetSetupDialog() { return g_dialog.load(); }

// Create runs on every message, but only the shadow's first Create acts. In hidden mode the window
// is also hidden on each message.
INT_PTR SetupDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (SetupParams::IsShowWindow()) {
    g_shadow->Create(hwnd, 1);
  } else {
    g_shadow->Create(hwnd, 0);
    ShowWindow(hwnd, SW_HIDE);
  }
  SetupDlg* dialog = g_dialog.load();
  if (!dialog) return 0;
  return dialog->DialogProc(hwnd, message, wParam, lParam);
}
