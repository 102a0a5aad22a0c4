// The installer's one dialog: its pages, controls, countdown, commands, closing and the
// worker threads that paint it and report on it. CompatibleSetupDlg is the object the
// program creates.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "package/package_error.h"
#include "package/setup_info.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "platform/shared_memory.h"
#include "setup/toolkit/bm_data.h"
#include "setup/toolkit/common_ctrl.h"
#include "setup/toolkit/common_dlg.h"
#include "setup/dialog/install_press.h"
#include "setup/dialog/page_painter.h"
#include "setup/dialog/ripple_animation.h"
#include "setup/dialog/setup_stats.h"
#include "setup/toolkit/window_shadow.h"

class ButtonCtrlEx;
class ButtonColorCtrlEx;
class CheckButtonCtrl;
class CheckButtonCtrlEx;
class HyLinkCtrlEx;
class StaticCtrl;
class ProcessCtrl;
class StatsReport;
class IDownloader;
struct UninstallSurveyItem;

// Control ids and timer ids of the setup dialog.
enum SetupCommand : int {
  kCmdLink = 1000,
  kCmdClose = 1612,
  kCmdMinimize = 1613,
  kCmdInstall = 1614,
  kCmdOptions = 1615,
  kCmdAgree = 1616,
  kCmdLicense = 1617,
  kCmdBrowse = 1619,
  kCmdDesktopIcon = 1620,
  kCmdJoinPlan = 1622,
  kCmdUserExperience = 1623,
  kCmdKeepConfig = 1624,
  kCmdUninstall = 1625,
  kCmdCancelUninstall = 1626,
  kCmdFinishUninstall = 1627,
  kCmdRunAfterInstall = 1631,
  kCmdPromoted = 2000,
};
inline constexpr platform::UINT_PTR kCountdownTimer = 1;
// Posted to the program's dialog for a signal that asks the program to end (wParam: the
// signal, 0 for the X display's loss): the dialog closes as its close button closes it,
// without the question.
inline constexpr platform::UINT kMsgEndSignal = platform::WM_APP + 0x100;
inline constexpr platform::UINT_PTR kUninstallTimer = 100;

// Answers of the skinned message boxes.
inline constexpr int kBoxFirstButton = 1629, kBoxSecondButton = 1630, kBoxCloseButton = 1612, kBoxClosed = 1628;

// Waits and tries of the dialog's threads; tests shrink them.
struct SetupDlgTuning {
  int countdownTickMs = 1000;    // one countdown second
  int closeWaitMs = 1000;        // OnClose polls the statistics thread this often
  // The close report's one deadline, from the confirmed close: its wait for the post-install
  // check and all its tries end by then. A transfer under way stops within a second of it and
  // the exit follows, so the program ends within 10 s of the user's Yes.
  int closeDeadlineMs = 8000;
  int postCheckPolls = 60;       // the close statistics wait for the post-install check...
  int postCheckPollMs = 500;     // ...this often
  int reportTries = 10;          // online and close reports
  int reportPauseMs = 500;
  int paintWorkingMs = 10;       // paint refresh while downloading or unpacking
  int paintSurveyMs = 500;       // on the uninstall survey page
  int paintIdleMs = 200;         // on the other pages
  int renderPauseMs = 300;       // after each plain or download-start frame
};
SetupDlgTuning GetSetupDlgTuning();
void SetSetupDlgTuning(const SetupDlgTuning& tuning);

// Shows a skinned message box: one button (secondText empty) or two. Tests answer without
// showing one; an empty function shows them again.
using SkinBoxAnswer = std::function<int(platform::HWND owner, const std::wstring& caption,
                                        const std::wstring& text, const std::wstring& firstText,
                                        const std::wstring& secondText)>;
void SetSkinBoxAnswer(SkinBoxAnswer answer);
int ShowSetupMessageBox(platform::HWND owner, const std::wstring& caption, const std::wstring& text,
                        const std::wstring& buttonText);
int ShowSetupMessageBox2(platform::HWND owner, const std::wstring& caption, const std::wstring& text,
                         const std::wstring& firstText, const std::wstring& secondText);

struct SurveyOptionRow {
  CheckButtonCtrlEx* option = nullptr;
  int32_t kind = 0;
  int32_t reasonTextId = -1;
  int32_t replyTextId = -1;
  int32_t buttonTextId = -1;
  std::string url;
  int32_t linkTextId = -1;
  platform::RECT rect;
  StaticCtrl* reply = nullptr;
  ButtonCtrlEx* button = nullptr;
  HyLinkCtrlEx* link = nullptr;
  platform::HWND edit = nullptr;
  platform::RECT editRect;
};

struct PromotedProductRow {
  CommonCtrl* control = nullptr;
  std::wstring url;
};

class SetupDlg : public CommonDlg {
 public:
  SetupDlg();
  ~SetupDlg() override;
  SetupDlg(const SetupDlg&) = delete;
  SetupDlg& operator=(const SetupDlg&) = delete;

  // ---- CommonDlg ----
  int OnInitDialog(platform::HWND hwnd) override;
  platform::LRESULT HandleMessage(platform::UINT message, platform::WPARAM wParam,
                                  platform::LPARAM lParam) override;
  int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) override;
  void OnPaint() override;
  void OnCreate() override;
  // The page's controls in the order they lie, the path field among the options; Enter
  // presses Install whenever it is shown.
  std::vector<TabStop> GetTabStops() override;
  int DefaultCommand() override;

  // ---- Virtual operations of the install flow ----
  virtual void OnTimer(platform::UINT_PTR id);
  virtual int OnClose();
  virtual int SendCloseStatistics();
  // The install flow: download, unpack and finish; runs on the install thread.
  virtual int DoInstall();
  virtual int PostInstallCheck();
  virtual std::string AppendArchSuffix(const std::string& name);
  virtual std::string AppendArchSuffixToName(const std::string& name);
  virtual std::string GetSetupName();
  virtual std::string FindOldInstallPath();
  virtual void OnInstallTarget(const std::wstring& installPath, const std::wstring& mainExe);
  virtual int IsNewInstall(const std::wstring& installPath);
  virtual bool IsRestartExitCode(int exitCode);
  virtual bool GetOldInstallPath();
  virtual bool CheckRegistryInstallPath();
  virtual void DeleteListedFiles(const std::wstring& folder);
  virtual void DeleteShortcuts(const std::string& name);
  virtual void UninstallWork();
  virtual bool RunUninstaller(bool full, const std::wstring& folder, const std::wstring& exe,
                              std::atomic<bool>& restart);
  virtual bool CanInstall();
  virtual std::wstring GetDefaultInstallPath();
  virtual std::string GetMailText();

  std::wstring GetUiFontFace() const;
  platform::COLORREF GetPageBackColour() const;

  // ---- Layout and states ----
  void CreateControls();
  void CreateOptionControls();
  void CreateCaptionControls(platform::COLORREF versionColour);
  // Takes ownership of a new control and gives it the dialog's lock.
  template <typename Ctrl>
  Ctrl* Own(Ctrl* ctrl) {
    ctrl->SetLock(&m_mutex);
    m_ownedCtrls.emplace_back(ctrl);
    return ctrl;
  }
  // The skin bitmap of resource id, loaded once and shared by every control that draws it;
  // the dialog deletes it with itself. Null when there is none.
  platform::HBITMAP SkinBitmap(int id);
  // Normal, hover and pressed skin bitmaps, drawn as the control's face.
  void SetBitmaps(CommonCtrl* ctrl, int normal, int hover, int pressed);
  bool ReadVersionText(std::string* version, std::string* label);
  void UpdateCtrlStatus(int state);
  // Gives the Install button its text and its language's width widened by widening on each
  // side, or more, centred, when the text needs it.
  void PlaceInstallButton(const std::wstring& text, int widening);
  void ShowOptions(bool expand);
  // Shows the version label with the text, hidden when it is empty.
  void SetVersionLabel(const std::string& label);

  // ---- Commands ----
  int OnBtnInstall();
  int OnBtnClose();
  void CloseWithReason(const std::string& reason);
  // An end signal's close: the boxes over the dialog are closed, and the dialog closes without
  // its question (a close that waits for its question's answer goes on as on a Yes).
  void OnEndSignal(int signal);
  // The program's dialog takes the end signals once it is initialised, and one that came before.
  void TakeEndSignals();
  void OnBtnOptions();
  void OnChkAgree();
  void OnChkDesktopIcon();
  void OnChkJoinPlan();
  void OnChkRunAfterInstall();
  void OnLinkLicense();
  void OnLinkUserExperience();
  void OnBtnBrower();
  void OnCountdown();
  void OnUninstallCountdown();
  void ForwardTimer(int id);

  // ---- Uninstall (reached only with an uninstall start) ----
  int OnBtnUninstall();
  int OnUninstallProgress(int code, int value, int unused);
  void ReadSurveyChoice();
  void StartUninstallThread();
  // The folder an uninstall removes: the folder of the package path.
  std::wstring GetUninstallFolder();

  // ---- Uninstall layouts (built only with the install layout switched off) ----
  void CreateUninstallControls();
  void CreateSurveyControls();
  void CreateUninstallEndControls();
  // Sizes the end page's left column to its texts: the result line, the uninstall text and
  // the seconds grow downwards when they wrap, and Finish and the bar move with them.
  void LayoutUninstallEndColumn();
  void UpdateUninstallCtrlStatus(int state);
  void ShowSurveyPage(bool show);
  void ShowUninstallingPage(bool show);
  void ShowUninstallResultPage(bool show);
  void LayoutSurveyRows();
  // A click on a survey row's option (radio-button group), button or link.
  void OnSurveyCommand(int id);
  // A click on a promoted entry: opens the first row's URL whose control has the id.
  void OnPromotedCommand(int id);
  // Opens a survey or promoted row's page with the tracking parameters and the version.
  void OpenRowUrl(const std::string& rowUrl);
  // Shows the uninstall progress and status text on the layout's controls.
  void ShowUninstallProgress();
  // The plain page once the uninstall starts, and once it has finished.
  void ShowPlainUninstallStarted();
  void ShowPlainUninstallFinished();
  // The plain page's status label keeps its width unless its text needs more: then it takes
  // the room of the hidden Uninstall button.
  void WidenStatusLabel();
  // Switches the install layout off before CreateControls: the survey layout when the
  // product asks for it, else the plain page (tests; the installer never does).
  void UseUninstallLayoutForTesting();

  // ---- Tracking parameters ----
  std::string AppendClientParams(const std::string& url);
  std::string AppendTrackParams(const std::string& url, bool popup, int kind, const std::string& suffix);
  std::string AppendAppFromParam(const std::string& url);
  // The page URL with the block version and the three kinds of parameters.
  std::string BuildTrackedUrl(const std::string& pageUrl);

  // ---- Statistics and threads ----
  ReportCloseInfo BuildCloseInfo();
  void StartPaintRefreshThread();
  void StartOnlineReportThread();
  // The "online" event, tried until it is delivered, the tries run out or the dialog closes.
  void SendOnlineReport();
  // Sets m_bClosing and joins the paint, report and render threads the dialog started.
  void StopWorkerThreads();
  // Waits ms, in short steps so that a close ends the wait; false once the dialog is closing.
  bool PauseUnlessClosing(int ms);
  // Whether the dialog is closing. While a close waits for the user's confirmation it waits
  // for the answer first, so that nothing new starts behind the confirmation box.
  bool CloseConfirmed();
  // Runs start unless the dialog is closing, holding the close's lock from the check through
  // start: a close opens its box before the check or once start has begun, never in
  // between. Waits for the answer of a box that is up. False, and start not run, when the
  // dialog is closing. start must not wait for the dialog's thread.
  bool StartUnlessClosed(const std::function<void()>& start);
  // The block's flag: the package is 64-bit.
  bool IsPackage64() const;

  // Seams, replaceable before OnInitDialog (tests).
  void SetStats(std::shared_ptr<ISetupStats> stats) { m_pStats = std::move(stats); }
  void SetPagePainter(std::unique_ptr<IPagePainter> painter) { m_pPainter = std::move(painter); }
  void SetInstallPress(std::unique_ptr<IInstallPress> press) { m_pInstallPress = std::move(press); }
  IInstallPress* GetInstallPress() const { return m_pInstallPress.get(); }

  // The dialog's lock: the fields the threads share that are not atomic, and the controls
  // while a page is composed.
  std::recursive_mutex m_mutex;

  std::atomic<bool> m_bClosing{false};
  std::atomic<bool> m_bInitDone{false};  // OnInitDialog has run to its end
  std::atomic<int32_t> m_bInstallSucceeded{1};

  ButtonColorCtrlEx* m_pBtnInstall = nullptr;
  ButtonCtrlEx* m_pBtnClose = nullptr;
  ButtonCtrlEx* m_pBtnMin = nullptr;
  StaticCtrl* m_pStaticCountdown = nullptr;
  StaticCtrl* m_pStaticLogo = nullptr;
  StaticCtrl* m_pStaticLogoFinish = nullptr;
  StaticCtrl* m_pStaticCircle = nullptr;
  StaticCtrl* m_pStaticVersion = nullptr;
  std::vector<CommonCtrl*> m_vecCtrls;
  std::vector<CommonCtrl*> m_vecDrawCtrls;
  CheckButtonCtrlEx* m_pChkOptions = nullptr;
  CheckButtonCtrlEx* m_pChkAgree = nullptr;
  HyLinkCtrlEx* m_pLinkLicense = nullptr;
  platform::HWND m_hEditPath = nullptr;
  platform::RECT m_rcEditPath;
  ButtonCtrlEx* m_pBtnBrowse = nullptr;
  CheckButtonCtrlEx* m_pChkDesktopIcon = nullptr;
  CheckButtonCtrlEx* m_pChkRunAfterInstall = nullptr;
  CheckButtonCtrlEx* m_pChkJoinPlan = nullptr;
  HyLinkCtrlEx* m_pLinkUserExperience = nullptr;
  CheckButtonCtrl* m_pChkKeepConfig = nullptr;
  std::vector<SurveyOptionRow> m_vecSurveyRows;
  // Uninstall layouts: the plain page...
  StaticCtrl* m_pStaticUninstallQuestion = nullptr;
  StaticCtrl* m_pStaticUninstallPicture = nullptr;
  StaticCtrl* m_pStaticKeepConfig = nullptr;
  ButtonCtrlEx* m_pBtnUninstall = nullptr;
  ButtonCtrlEx* m_pBtnCancelUninstall = nullptr;
  ProcessCtrl* m_pUninstallProgress = nullptr;
  // ...and the survey layout's header, survey page and end page.
  ButtonCtrlEx* m_pBtnSurveyClose = nullptr;
  StaticCtrl* m_pStaticSurveyPicture = nullptr;
  StaticCtrl* m_pStaticProductName = nullptr;
  StaticCtrl* m_pStaticSurveyQuestion = nullptr;
  platform::RECT m_rcSurvey{};
  ButtonCtrlEx* m_pBtnContinue = nullptr;
  ButtonCtrlEx* m_pBtnSurveyCancel = nullptr;
  StaticCtrl* m_pStaticEndHeader = nullptr;
  StaticCtrl* m_pStaticEndResult = nullptr;   // text 81; 78 or 79 once finished
  StaticCtrl* m_pStaticEndUninstall = nullptr;
  StaticCtrl* m_pStaticEndSeconds = nullptr;
  ProcessCtrl* m_pEndProgress = nullptr;
  ButtonCtrlEx* m_pBtnFinish = nullptr;
  std::vector<PromotedProductRow> m_vecPromotedRows;

  std::atomic<int32_t> m_nRenderPhase{4};
  std::atomic<int32_t> m_eInstall{0};
  std::atomic<bool> m_bDownloadFinished{false};
  std::atomic<int32_t> m_nDownloadPercent{0};
  std::wstring m_strPackagePath;   // under m_mutex once threads run
  // The folder the package was downloaded below (Downloads): the unpack opens the package
  // below it as the download did. Empty for a package given by the user. Under m_mutex.
  std::wstring m_strPackageRoot;
  std::wstring m_strInstallPath;   // under m_mutex once threads run
  int32_t m_bStandardLayout = 0;
  SetupInfo m_setupInfo;           // under m_mutex once threads run
  CWindowShadow m_shadow;

  BMData m_bmRingEmpty;      // 190
  BMData m_bmCircleUnpack;   // 132
  BMData m_bmFinishBadge;    // 133
  BMData m_bmRingFull;       // 183
  BMData m_bmRingFailed;     // 182
  BMData m_bmFinishOverlay;  // never loaded
  BMData m_bmUnused184;      // 184, loaded, never drawn
  BMData m_bmFinishPicture;  // 185
  BMData m_bmBackground;     // 191

  platform::COLORREF m_clrText[4] = {};
  platform::POINT m_ptCircle;
  int32_t m_nCircleRadius = 0;
  platform::POINT m_ptCentre;
  int32_t m_nMaxRadius = 0;
  std::atomic<int32_t> m_nInstallPermille{0};
  std::vector<uint32_t> m_pBackBuffer[2];
  std::vector<double> m_pDistance;
  std::vector<uint32_t> m_pRippleLut;  // one pixel per whole distance, rebuilt every frame
  // The render thread's work frame and the two back buffers it fills in turn; a buffer's
  // ready flag is set by the render thread only and cleared by the unpack page only.
  std::vector<uint32_t> m_pFrame;
  std::atomic<int32_t> m_bBufferReady[2] = {0, 0};
  // The radius of the disc each buffer's unpack frame reveals, -1 for a frame of another
  // phase; set with the frame, before its ready flag.
  std::atomic<int32_t> m_nBufferReveal[2] = {-1, -1};
  int32_t m_nRenderIndex = 0;                // render thread only
  std::atomic<int32_t> m_nPaintIndex{0};     // painters only
  std::vector<uint32_t> m_pRevealImage;      // render thread only
  std::vector<Ripple> m_vecRipples;          // render thread only
  int32_t m_nRevealRadius = 0;
  platform::HFONT m_hFontTitle = nullptr;
  platform::HFONT m_hFontSmall = nullptr;

  // The install thread's downloader while the download page may ask it for its status;
  // under m_mutex.
  IDownloader* m_pDownloader = nullptr;
  std::atomic<bool> m_bMouseDown{false};
  std::string m_strRandomId;
  int32_t m_nCfgFlag = -1;
  std::atomic<bool> m_bInstallStarted{false};
  std::atomic<bool> m_bDownloadOk{false};
  std::atomic<bool> m_bInstallOk{false};
  std::atomic<bool> m_bUsingBackup{false};
  std::atomic<bool> m_bThankYouShown{false};
  std::atomic<int32_t> m_nDownloadErrorCode{0};
  // The UI text of the failed page's line: 44 after a failed download (it names the web
  // site), 33 or 34 after an unpack that could not write the folder or found the disk full,
  // 0 (no line) after any other failed unpack. Set before the state becomes 3.
  std::atomic<int32_t> m_nFailedPageText{44};
  std::string m_strDownloadErrorName;
  std::string m_strSpeedText;
  std::string m_strPercentText;
  std::string m_strVersion;

  StatsReport* m_pReport = nullptr;
  std::string m_strOption;
  std::string m_strSource;
  std::string m_strAppFrom;

  std::atomic<bool> m_bRestartPending{false};
  // The Install button's rectangle at its language's width; each page sizes the button from
  // this one, however often it is shown.
  platform::RECT m_rcInstallNarrow{};
  bool m_bInstallNarrowKnown = false;
  std::atomic<bool> m_bKeepConfig{true};
  std::atomic<bool> m_bStatsSent{true};
  std::atomic<bool> m_bPostCheckDone{true};
  std::atomic<bool> m_bFromWinStore{false};
  std::atomic<bool> m_bUninstallDone{false};
  int32_t m_nUninstallSeconds = 0;
  std::atomic<int32_t> m_nUninstallPercent{0};
  std::atomic<int32_t> m_nUninstallStatusText{0};  // UI text id of the status label; 0 none
  std::wstring m_strSurveyReason;  // under m_mutex
  std::wstring m_strSurveyText;    // under m_mutex
  std::string m_strInstallType;

  // ---- Install flow: the Install button, validation, download and install phases ----
  // Checks the system, the install folder and its free space; true when the install may start.
  bool ValidateInstall();
  // Whether a path can be the install folder: absolute, and shorter than the install's
  // 260-character paths.
  static bool IsUsableInstallPath(const std::wstring& path);
  // Refuses an install path with UI text 33; the field shows the last good path again.
  void RefuseInstallPath();
  // The second run of DoInstall: the package is there; unpack and finish.
  int DoInstallPhase();
  // The failed page after a failed download: its line offers the retry and the offline installer.
  int ShowDownloadFailedPage();
  virtual bool IsOSSupported();
  int OnDownloadProgress(int code, int value1, int value2);
  // Puts downloader (or null) where the painter finds it, under the dialog's lock; the
  // downloader that was there. Once taken out, the painter no longer reaches it.
  IDownloader* SwapDownloader(IDownloader* downloader);
  int OnInstallProgress(int code, int value1, int value2);
  // The unpack progress for another process: maps the existing shared-memory object name;
  // false, logged, when it cannot.
  bool OpenSharedMemory(const std::wstring& name);
  // Copies text and its NUL to the start of the view; nothing while no view is mapped.
  void WriteSharedProgress(const std::string& text);
  platform::SharedMemoryView m_sharedView;  // mapped at initialisation, unmapped with the dialog
  // packageRoot: the folder packagePath lies below, whose chain the open does not follow links
  // in; empty opens packagePath as it is.
  int InstallFile(const std::wstring& packageRoot, const std::wstring& packagePath, const std::wstring& installPath);
  // Moves the listed files aside; a restart is needed when it sets restartPending.
  virtual bool BeforeInstall(const std::wstring& installPath, std::atomic<bool>& restartPending);
  void CreateShortcuts(const struct ShortcutInfo& info);
  int ShowFinishWebPage(int isNew, bool earlier);
  bool RunMainExe(const std::wstring& folder, const std::wstring& exe, bool isNew, std::atomic<bool>& restart);
  void RunApp(const std::wstring& arguments);
  void WriteUninstallEntry();
  // The download target in Downloads; empty when it would not fit in 259 characters.
  std::string BuildDownloadTargetPath();
  // Waits for the install, uninstall and post-install-check threads the dialog started.
  void JoinInstallThreads();
  // The package size the free-space check needs: the block's field, else the size the
  // download manifest gives.
  uint64_t GetRequiredPackageSize();
  void StartPostInstallCheckThread();
  void SaveScreenshot(const char* page);
  // One refresh of the paint refresh thread. It also takes the demo's pictures of the
  // download and unpack pages, once a page it shows has its progress past a third; a try
  // clears the page's flag and value as it begins the phase.
  void RefreshPage();
  std::atomic<bool> m_bDownloadScreenshotTaken{false};
  std::atomic<bool> m_bUnpackScreenshotTaken{false};
  // The progress (permille) the download and the unpack page show as last composed: the
  // download page's by its percentage and ring, the unpack page's by its percentage once the
  // revealed disc holds it (before, the white text stands on the pale page); -1 while they
  // show none. Written by the painters.
  std::atomic<int32_t> m_nShownDownloadPermille{-1};
  std::atomic<int32_t> m_nShownUnpackPermille{-1};
  // The ready page's screenshot shows the countdown running: taken at its first tick, or at
  // the press when that comes first. Dialog thread only.
  bool m_bReadyScreenshotTaken = false;
  void SaveReadyScreenshot();

  // ---- Renderer ----
  // The render thread's body: composes frames by render phase into the back buffers until
  // the dialog closes or the download fails.
  void RenderLoop();
  void RenderFrames();
  void RenderRippleFrame();
  void RenderPlainFrame();
  void RenderDownloadStartFrame();
  // The plain and download-start frames' reset of the unpack progress after their pause,
  // unless the unpack's phase has begun meanwhile.
  void ClearInstallPermille();
  void RenderFinishFrame();
  // Starts the render thread unless one runs: a failed try ends it, the next try starts it
  // again, and two never run at once.
  void StartRenderThread();
  std::atomic<bool> m_bRenderRunning{false};
  FrameView WorkFrame() { return FrameView{m_pFrame.data(), m_nWidth, m_nHeight}; }

  std::mutex m_installThreadsMutex;
  std::vector<std::thread> m_installThreads;
  // ---- end of the install flow block ----

 protected:
  // Composes the page of the current state and shows it; one painter at a time.
  void PaintCurrentPage();
  // Which page the state shows.
  SetupPage CurrentPage() const;
  // Mouse forwarding of HandleMessage: the sum of the controls' answers.
  int ForwardMouse(platform::UINT message, int x, int y);

  std::shared_ptr<ISetupStats> m_pStats;
  std::unique_ptr<IPagePainter> m_pPainter;
  std::unique_ptr<IInstallPress> m_pInstallPress;
  std::unique_ptr<StatsReport> m_report;  // owns m_pReport
  std::vector<std::unique_ptr<CommonCtrl>> m_ownedCtrls;
  std::vector<platform::HFONT> m_ownedFonts;
  std::map<int, platform::HBITMAP> m_skinBitmaps;  // under m_mutex

 private:
  platform::HFONT MakeFont(int size, bool points, bool underline);

  platform::HICON m_hIcon = nullptr;  // the window's icon, deleted with the dialog

  std::mutex m_paintMutex;  // one painter at a time
  platform::HDC m_hComposeDC = nullptr;
  platform::HBITMAP m_hComposeBitmap = nullptr;
  platform::HGDIOBJ m_hComposeOld = nullptr;
  int m_nComposeWidth = 0;
  int m_nComposeHeight = 0;
  std::atomic<bool> m_bCloseRunning{false};
  // An end signal came for this dialog: a close asks nothing, and the boxes that cover the
  // dialog are closed until it has ended.
  bool EndRequested() const;
  std::atomic<bool> m_bEndRequested{false};
  // Closes the newest box over the dialog unless it was closed last time (last); the box.
  platform::HWND CloseBoxOver(platform::HWND last);
  // Taken by a close before its box until the close is decided, and by the install thread
  // from its check for a close through the start that check guards.
  std::mutex m_closeMutex;
  // The install's "Install Failed!" box is up: set under m_closeMutex with the check that a
  // close is not confirmed, cleared once the box is answered; a close asks after it.
  std::atomic<bool> m_bFailureBoxUp{false};
  // Orders a close's Yes and the install's recorded failure, so the report has either the
  // user's cancel or the failure: held only for setting the one or recording the other,
  // never across a box, a wait or a call into another thread.
  std::mutex m_outcomeMutex;
  // The unpack of this try failed, and the report has that failure: set under m_outcomeMutex
  // as the failure is met, cleared when a new try starts.
  std::atomic<bool> m_bInstallFailed{false};
  // The unpack's failure event: the report's install result and m_bInstallFailed, unless a
  // close was confirmed before.
  void RecordInstallFailure();
  // The install thread's side: logs when it must wait for a close's answer.
  std::unique_lock<std::mutex> LockAgainstClose();
  // The close report's deadline, in steady-clock ticks; 0 until a close is confirmed.
  std::atomic<int64_t> m_closeDeadline{0};
  std::mutex m_threadsMutex;
  std::vector<std::thread> m_threads;
};

// The dialog the program creates: names are derived from the short product name.
class CompatibleSetupDlg : public SetupDlg {
 public:
  ~CompatibleSetupDlg() override;
  std::string GetSetupName() override;
};

// The process-wide holder of the one dialog. Release, once the dialog's loop has ended,
// ends the dialog's threads and deletes it.
void CreateSetupDialog();
void ReleaseSetupDialog();
SetupDlg* GetSetupDialog();

// Called for a signal that asks the program to end, on a thread of the window layer's: the
// program's dialog closes without asking, at once or, when it is not yet initialised, as soon
// as it is. The signal is kept for the process's end.
void CloseSetupOnSignal(int signal);
// The same for the X display going away, on the window layer's X thread; the end is noted for
// the process's end too.
void CloseSetupOnDisplayLoss();
// The signal that ended the program's run, 0 when none did, and whether its display went away;
// Clear forgets both (a new run).
int SetupEndSignal();
bool SetupDisplayLost();
void ClearSetupEndSignal();

// The next dialog window gets a shadow again (the procedure's shadow acts once).
void ResetDialogShadowForTesting();

// The dialog procedure of dialog resource 130.
platform::INT_PTR SetupDialogProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                                  platform::LPARAM lParam);

// Worker thread entries; each returns 0 at once for a null argument.
unsigned PaintRefreshThreadProc(void* dialog);
unsigned OnlineReportThreadProc(void* dialog);
unsigned CloseStatsThreadProc(void* dialog);
unsigned PostInstallCheckThreadProc(void* dialog);
unsigned InstallThreadProc(void* dialog);  // DoInstall; -1 for a null dialog
unsigned UninstallThreadProc(void* dialog);  // UninstallWork; -1 for a null dialog

// ---- Install flow ----
// What CreateShortcuts makes: program folder, main program, shortcut name, home-page link,
// and the three places.
struct ShortcutInfo {
  std::wstring programFolder;
  std::wstring mainExe;
  std::wstring shortcutName;
  std::wstring homePageLink;
  bool desktop = true;
  bool startMenu = true;
  bool commonStartMenu = true;
};
// Terminates the configured processes of the product.
void StopListedProcesses();
// The failed page's UI text after an unpack that failed so (0: no line).
int FailedPageTextOf(UnpackFailure failure);
// The operating-system bit of a Windows version (0x40 Windows 11 ... 0x01 other majors).
int OsBitForVersion(uint32_t major, uint32_t minor, uint32_t build);
// The download percent of a progress event: value1 and value2 as unsigned 32-bit byte
// counts, 0 for a total of 0, clamped to 0..100.
int DownloadPercentOf(int value1, int value2);
// The eight-digit install date (YYYYMMDD) of a build date written day/month/year; empty
// when the text is not such a date.
std::string InstallDateFromBuildDate(const std::string& buildDate);
// The size attribute of a download manifest's <download> element; 0 when absent.
uint64_t ManifestPackageSize(const std::string& manifest);
// Whether the Install button has started the render thread since the last reset.
bool IsRenderThreadStarted();
// The download phase's poll, settle and pre-install pauses (1000, 2000 and 1000 ms).
void SetDownloadPhaseTimingForTesting(int pollMs, int settleMs, int beforeInstallMs);
// Makes the install thread's downloaders (null: no downloader); empty restores the engine's.
void SetDownloaderFactoryForTesting(std::function<IDownloader*()> factory);
void ResetRenderThreadForTesting();
// The uninstall end page's seconds start again from the dialog's number on the next tick.
void ResetUninstallCountdownForTesting();
