// The install flow on the in-memory backend: the Install button in every state, the checks
// before an install, and whole installs of the sample package from loopback mirrors into a
// sandboxed HOME (success, mirrors that fail and recover, a corrupt payload).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "download/downloader.h"
#include "download/downloader_curl.h"
#include "download/released_downloaders.h"
#include "foundation/json_document.h"
#include "foundation/log.h"
#include "foundation/registry_values.h"
#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "package/package_info.h"
#include "package/setup_info.h"
#include "platform/gui/canvas.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "reporting/report_builders.h"
#include "setup/toolkit/button_color_ctrl_ex.h"
#include "setup/dialog/countdown.h"
#include "setup/dialog/page_painter.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "setup/toolkit/static_ctrl.h"
#include "setup/texts/ui_text.h"
#include "tests/support/log_lines.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/watchdog.h"
#include "tests/support/png_reader.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_mirror.h"
#include "tests/support/test_paths.h"
#include "tests/setup/dialog/close_box_clicker.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"

using namespace platform;
using namespace setup_dlg_fixture;
namespace fs = std::filesystem;

namespace {

class RecordingStats : public ISetupStats {
 public:
  bool SendOnline() override { return true; }
  bool SendInstallResult(ReportCloseInfo info) override {
    std::lock_guard<std::mutex> lock(mutex);
    results.push_back(info);
    // The status the report would carry, as the statistics thread finds it when it sends.
    if (dialog && dialog->m_pReport) statuses.push_back(DeriveInstallStatus(dialog->m_pReport->GetFields()).status);
    return true;
  }
  int GetTokenFromCookies(const std::string& folder) override {
    std::lock_guard<std::mutex> lock(mutex);
    tokenFolders.push_back(folder);
    return 0;
  }
  std::string GetCachedWebToken() override { return ""; }
  SetupDlg* dialog = nullptr;
  std::mutex mutex;
  std::vector<ReportCloseInfo> results;
  std::vector<std::string> statuses;
  std::vector<std::string> tokenFolders;
};


std::string SamplePackage() {
  return ReadFileBytes(test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe");
}

// The argument vectors the stand-in program recorded, one per run.
std::vector<std::vector<std::string>> Invocations(const std::string& folder) {
  std::vector<std::vector<std::string>> runs;
  std::ifstream in(folder + "/invocations.log");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> args;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) args.push_back(field);
    runs.push_back(args);
  }
  return runs;
}

// The values of the one Uninstall entry; empty when there is none.
std::map<std::string, std::string> UninstallValues(std::string* keyName) {
  std::map<std::string, std::string> values;
  HKEY root = nullptr;
  const std::string base(kUninstallKey, std::strlen(kUninstallKey) - 1);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, base.c_str(), 0, KEY_READ, &root) != ERROR_SUCCESS) return values;
  char name[256] = {};
  if (RegEnumKeyA(root, 0, name, sizeof name) == ERROR_SUCCESS) {
    if (keyName) *keyName = name;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, name, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      for (DWORD i = 0;; ++i) {
        char valueName[256] = {};
        DWORD nameSize = sizeof valueName, type = 0, size = 4096;
        BYTE data[4096] = {};
        if (RegEnumValueA(key, i, valueName, &nameSize, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
        if (type == REG_DWORD) {
          uint32_t number = 0;
          std::memcpy(&number, data, sizeof number);
          values[valueName] = std::to_string(number);
        } else {
          values[valueName] = std::string(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), size));
        }
      }
      RegCloseKey(key);
    }
  }
  RegCloseKey(root);
  return values;
}

class InstallFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    ResetRenderThreadForTesting();
    ResetOsVersionInfo();
    SetSetupDlgTuning(FastTuning(5, 20));
    SetDownloadPhaseTimingForTesting(20, 10, 10);
    answers_ = std::make_unique<RecordedAnswers>(true);
    log_ = std::make_unique<::LogLines>();
  }
  void TearDown() override {
    if (dialog_) {
      dialog_->JoinInstallThreads();
      dialog_->StopWorkerThreads();
    }
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    // The released downloaders log and close their files in the sandbox; then the log, which
    // a test may point into the sandbox, goes.
    WaitForReleasedDownloaders();
    log_.reset();
    ILog::ReleaseInstance();
    SetSkinBoxAnswer(nullptr);
    answers_.reset();
    ClearResourceOverrides();
    ResetOsVersionInfo();
    SetSetupDlgTuning(SetupDlgTuning());
    SetDownloadPhaseTimingForTesting(1000, 2000, 1000);
    ResetDialogGlobals();
  }

  // realStats: the dialog's own statistics channel (point it at loopback first).
  void Open(bool realStats = false) {
    SetSystemDefaultLangIDOverride(0x0409);
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    stats_ = std::make_shared<RecordingStats>();
    stats_->dialog = dialog_.get();
    if (!realStats) dialog_->SetStats(stats_);
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
    ShowWindow(hwnd_, SW_SHOW);
  }
  void SetPathText(const std::string& path) { SetWindowTextW(dialog_->m_hEditPath, FromNativePath(path).c_str()); }
  std::vector<std::wstring> SkinBoxes() { return answers_->SkinBoxes(); }
  std::vector<std::wstring> SystemBoxes() { return answers_->SystemBoxes(); }
  std::vector<std::string> LogLines() { return log_->Lines(); }
  // The "online" report goes out from a thread of its own: on a loaded machine it could come
  // after a later report that a test reads as the last one, so such a test waits for it first.
  bool WaitForOnlineReport(LoopbackStats& stats) {
    return Pump(
        [&] {
          for (const auto& request : stats.endpoint().Requests()) {
            if (request.Path() == "/api/client_json_post/" && request.Part("json_data")) return true;
          }
          return false;
        },
        60000);
  }
  // Index of the first log line at or after from that contains text; -1 when none.
  int FindLog(const std::string& text, int from = 0) {
    const std::vector<std::string> lines = LogLines();
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  // Serves the package from five mirrors and the backup through the compiled-in manifests.
  void ServeMirrors(const std::string& package, int count = 5) {
    std::vector<std::string> urls;
    for (int i = 0; i < count + 1; ++i) {
      mirrors_.push_back(std::make_unique<testsupport::TestMirror>(package, "/download/lumenix/pkg.exe"));
      const std::string url = mirrors_.back()->Url();
      urls.push_back(i == count ? "http://backup.test@" + url.substr(7) : url);
    }
    testsupport::ManifestOptions options;
    options.name = "lumenix/pkg.exe";
    const std::string manifest = testsupport::MakeManifest(package, urls, options);
    OverrideResource("xml", 501, manifest);
    OverrideResource("xml", 502, manifest);
  }
  void SetAllMirrorFaults(const testsupport::MirrorFaults& faults) {
    for (auto& mirror : mirrors_) mirror->SetFaults(faults);
  }
  bool WaitState(int state, int ms) {
    return Pump([&] { return dialog_->m_eInstall == state; }, ms);
  }
  std::string InstallFolder() { return home_ / ".local/opt/Tarvex/Lumenix"; }
  // Ends a table case: its dialog, mirrors, install and download go, so the next case opens
  // afresh with boxes recorded anew.
  void EndCase() {
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    mirrors_.clear();
    fs::remove_all(InstallFolder());
    fs::remove_all(home_ / "Downloads");
    ResetDialogGlobals();
    answers_.reset();  // before its successor takes the answers over
    answers_ = std::make_unique<RecordedAnswers>(true);
  }

  TempHome home_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
  std::shared_ptr<RecordingStats> stats_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<::LogLines> log_;
  std::unique_ptr<RecordedAnswers> answers_;
  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors_;
};

// The value N of a percentage "N%" drawn in colour, font and format into box, read from a
// picture by the pixels the text fully covers (they have the text's colour whatever lies
// under it): the largest such text whose covered pixels all have the colour in the picture,
// and that accounts for most of the pixels of that colour around it; -1 when none does.
int PercentShown(const std::vector<uint32_t>& picture, int width, HFONT font, COLORREF colour, const RECT& box,
                 UINT format) {
  const uint32_t ink = ColorRefToPixel(colour), paper = ink ^ 0xFFFFFF;
  auto at = [&](int x, int y) { return static_cast<size_t>(y) * width + x; };
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, box.bottom);
  HGDIOBJ old = SelectObject(dc, bitmap);
  HBRUSH background = CreateSolidBrush(PixelToColorRef(paper));
  int best = -1;
  size_t bestCovered = 0;
  for (int n = 0; n <= 100; ++n) {
    const RECT all{0, 0, width, box.bottom};
    FillRect(dc, &all, background);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, colour);
    HGDIOBJ oldFont = SelectObject(dc, font);
    const std::string text = std::to_string(n) + "%";
    RECT rect = box;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SelectObject(dc, oldFont);
    std::vector<uint32_t> drawn(static_cast<size_t>(width) * box.bottom);
    GetBitmapBits(bitmap, static_cast<long>(drawn.size() * 4), drawn.data());
    // The text's own rectangle: every pixel it touched.
    RECT inkBox{box.right, box.bottom, box.left, box.top};
    for (int y = box.top; y < box.bottom; ++y) {
      for (int x = box.left; x < box.right; ++x) {
        if ((drawn[at(x, y)] & 0xFFFFFF) == paper) continue;
        inkBox = RECT{std::min<int>(inkBox.left, x), std::min<int>(inkBox.top, y), std::max<int>(inkBox.right, x + 1),
                      std::max<int>(inkBox.bottom, y + 1)};
      }
    }
    size_t covered = 0, inked = 0;
    bool fits = true;
    for (int y = inkBox.top; y < inkBox.bottom && fits; ++y) {
      for (int x = inkBox.left; x < inkBox.right; ++x) {
        inked += (picture[at(x, y)] & 0xFFFFFF) == ink;
        if ((drawn[at(x, y)] & 0xFFFFFF) != ink) continue;
        ++covered;
        if ((picture[at(x, y)] & 0xFFFFFF) != ink) fits = false;
      }
    }
    if (fits && covered > bestCovered && 2 * inked <= 3 * covered) {
      best = n;
      bestCovered = covered;
    }
  }
  DeleteObject(background);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return best;
}

}  // namespace

TEST(InstallFlowValues, OsBitsPercentDateAndManifestSize) {
  struct {
    uint32_t major, minor, build;
    int bit;
  } versions[] = {{10, 0, 22000, 0x40}, {10, 0, 19045, 0x20}, {6, 3, 9600, 0x10}, {6, 2, 9200, 0x08},
                  {6, 1, 7601, 0x04},   {6, 0, 6002, 0x02},   {6, 4, 9800, 0},     {5, 1, 2600, 0x01},
                  {10, 0, 0x10000 + 100, 0x20}};
  for (const auto& v : versions) EXPECT_EQ(OsBitForVersion(v.major, v.minor, v.build), v.bit) << v.major << "." << v.minor;

  EXPECT_EQ(DownloadPercentOf(50, 100), 50);
  EXPECT_EQ(DownloadPercentOf(0, 0), 0);                  // no total yet
  EXPECT_EQ(DownloadPercentOf(static_cast<int>(3000000000u), static_cast<int>(4000000000u)), 75);  // above 2^31
  EXPECT_EQ(DownloadPercentOf(200, 100), 100);            // clamped
  EXPECT_EQ(DownloadPercentOf(100, 100), 100);

  EXPECT_EQ(InstallDateFromBuildDate("03/02/2024"), "20240203");
  EXPECT_EQ(InstallDateFromBuildDate("3/2/2024"), "20240203");
  EXPECT_EQ(InstallDateFromBuildDate(""), "");
  EXPECT_EQ(InstallDateFromBuildDate("2024-02-03"), "");
  EXPECT_EQ(InstallDateFromBuildDate("13/13/2024"), "");

  EXPECT_EQ(ManifestPackageSize("<download size=\"3527985\" name=\"x\">"), 3527985u);
  EXPECT_EQ(ManifestPackageSize("<download name=\"x\"><url size=\"6\">"), 0u);
  EXPECT_EQ(ManifestPackageSize(""), 0u);
}

TEST_F(InstallFlowTest, ValidateInstallTable) {
  Open();
  const std::string blocker = home_ / "a-file";
  ASSERT_TRUE(WriteFileBytes(blocker, "x"));
  // A relative path would name a folder in the working folder: the sandbox's, for the test.
  const fs::path workingFolder = fs::current_path();
  ASSERT_TRUE(fs::create_directory(home_ / "working"));
  fs::current_path(home_ / "working");
  const std::string relative = "lumenix-relative";
  std::string longFolder = home_.path();
  // Counted in characters, as the dialog counts them: the sandbox's name holds letters of two bytes.
  while (FromNativePath(longFolder).size() < 260) longFolder += "/" + std::string(40, 'd');
  ASSERT_TRUE(fs::create_directories(longFolder));
  struct Case {
    const char* name;
    bool os64;
    uint32_t major, minor;
    std::string path;
    std::string manifestSize;  // empty: the compiled-in manifest
    int text;                  // -1: accepted
  } cases[] = {
      {"accepted", true, 10, 0, home_ / "new/folder", "", -1},
      {"64-bit package on a 32-bit system", false, 6, 4, home_ / "p", "", 35},
      {"version outside the mask", true, 6, 4, home_ / "p", "", 32},
      {"before Windows 7", true, 6, 0, home_ / "p", "", 32},
      {"path that cannot be created", true, 10, 0, blocker + "/sub", "", 33},
      {"empty path", true, 10, 0, "", "", 33},
      {"not enough free space", true, 10, 0, home_ / "p", "900000000000000000", 34},
      // Never a relative path: it would install into the installer's working folder.
      {"relative path", true, 10, 0, relative, "", 33},
      {"relative path with a backslash", true, 10, 0, "Tarvex\\" + relative, "", 33},
      // An existing folder too long for the install's 260-character paths.
      {"path of 260 characters", true, 10, 0, longFolder, "", 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OsVersionInfo os;
    os.major = c.major;
    os.minor = c.minor;
    os.is64Bit = c.os64;
    SetOsVersionInfo(os);
    ClearResourceOverrides();
    if (!c.manifestSize.empty()) {
      OverrideResource("xml", 501, "<download size=\"" + c.manifestSize + "\" name=\"x\"></download>");
      OverrideResource("xml", 502, "<download size=\"" + c.manifestSize + "\" name=\"x\"></download>");
    }
    SetPathText(c.path);
    const size_t before = SkinBoxes().size();
    const bool accepted = dialog_->ValidateInstall();
    EXPECT_EQ(accepted, c.text < 0);
    const std::vector<std::wstring> boxes = SkinBoxes();
    if (c.text < 0) {
      EXPECT_EQ(boxes.size(), before);
      EXPECT_TRUE(fs::is_directory(c.path));  // created before the existence test
      EXPECT_EQ(ToNativePath(dialog_->m_strInstallPath), c.path);
      EXPECT_TRUE(g_bInstallPathChanged);
    } else {
      ASSERT_EQ(boxes.size(), before + 1);
      EXPECT_EQ(boxes.back(), std::wstring(GetUiText(c.text)));
      // A path that cannot be used leaves the last good one, in the field too.
      if (c.text == 33) {
        EXPECT_EQ(GetWindowTextString(dialog_->m_hEditPath), dialog_->m_strInstallPath);
        EXPECT_NE(ToNativePath(dialog_->m_strInstallPath), c.path);
      }
    }
  }
  EXPECT_TRUE(fs::is_empty(fs::current_path()));  // nothing made in the working folder
  fs::current_path(workingFolder);
}

TEST_F(InstallFlowTest, InstallButtonInEveryState) {
  Open();
  SetPathText(home_ / "target");
  // 1 working: nothing starts.
  dialog_->m_eInstall = 1;
  EXPECT_EQ(dialog_->OnBtnInstall(), 0);
  EXPECT_GE(FindLog("OnBtnInstall(what ?" "?" "?)"), 0);
  EXPECT_FALSE(IsRenderThreadStarted());
  // 0 ready with a refused validation: the state stays, nothing starts.
  dialog_->m_eInstall = 0;
  OsVersionInfo os;
  os.major = 6;
  os.minor = 0;
  SetOsVersionInfo(os);
  EXPECT_EQ(dialog_->OnBtnInstall(), 0);
  EXPECT_EQ(dialog_->m_eInstall, 0);
  EXPECT_FALSE(IsRenderThreadStarted());
  ResetOsVersionInfo();
  // 3 failed with no manifest: a new try runs and fails again; the cfg flag holds the boxes.
  OverrideResource("xml", 501, "");
  OverrideResource("xml", 502, "");
  dialog_->m_eInstall = 3;
  EXPECT_EQ(dialog_->OnBtnInstall(), 1);
  EXPECT_TRUE(IsRenderThreadStarted());
  EXPECT_TRUE(WaitState(3, 10000));
  dialog_->JoinInstallThreads();
  EXPECT_EQ(dialog_->m_nCfgFlag & ~3, 0);
  EXPECT_GE(FindLog("OnBtnInstall(OnInstall)"), 0);
  // 2 finished: the product starts with " --installmode" only, and the dialog closes.
  dialog_->m_eInstall = 2;
  dialog_->OnBtnInstall();
  EXPECT_GE(FindLog("Run Tarvex!!!"), 0);
  EXPECT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 5000));
}

TEST_F(InstallFlowTest, WholeInstallFromLoopbackMirrors) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); }, 120000))
      << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();

  // The package in Downloads, without its manifest copy.
  const std::string downloads = home_ / "Downloads/Tarvex/Lumenix";
  bool found = false;
  for (const auto& entry : fs::directory_iterator(downloads)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find(".cfg"), std::string::npos) << name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) {
      found = true;
      EXPECT_EQ(ReadFileBytes(entry.path().string()), package);
    }
  }
  EXPECT_TRUE(found);

  // The payload with the uninstaller and its copy.
  const std::string folder = InstallFolder();
  EXPECT_TRUE(fs::exists(folder + "/Tarvex Lumenix.exe"));
  EXPECT_TRUE(fs::exists(folder + "/uninstall.exe"));
  EXPECT_TRUE(fs::exists(folder + "/uninstall.exe.bin"));
  EXPECT_TRUE(fs::is_directory(folder + "/InstallerTemp"));

  // The program's shortcut in the programs group; no desktop link unless asked for.
  bool programLink = false;
  for (const auto& entry : fs::recursive_directory_iterator(home_ / ".local/share/applications")) {
    if (entry.path().extension() == ".desktop") programLink = true;
  }
  EXPECT_TRUE(programLink);

  // The Uninstall entry with its values.
  std::string key;
  const auto values = UninstallValues(&key);
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.at("InstallLocation"), folder);
  EXPECT_EQ(values.at("DisplayIcon"), folder + "/Tarvex Lumenix.exe");
  EXPECT_EQ(values.at("UninstallString"), "\"" + folder + "/uninstall.exe\"");
  EXPECT_EQ(values.at("QuietUninstallString"), "\"" + folder + "/uninstall.exe\" /SILENT");
  EXPECT_EQ(values.at("EstimatedSize"), "227016");
  EXPECT_EQ(values.at("sEstimatedSize2"), "229986");
  EXPECT_EQ(values.at("NoModify"), "1");
  EXPECT_EQ(values.at("NoRepair"), "1");
  EXPECT_FALSE(values.at("Version").empty());
  EXPECT_EQ(values.at("DisplayVersion"), values.at("Version"));
  const std::string buildDate = dialog_->m_setupInfo.BuildDate();
  if (buildDate.empty()) {
    EXPECT_EQ(values.count("InstallDate"), 0u);
    EXPECT_EQ(values.at("DisplayName").find("("), std::string::npos);
  } else {
    EXPECT_EQ(values.at("InstallDate"), InstallDateFromBuildDate(buildDate));
    EXPECT_NE(values.at("DisplayName").find(" (" + buildDate + ")"), std::string::npos);
  }
  EXPECT_EQ(values.count("cfg_flag"), 1u);
  // Without a build date: no "InstallDate" and no " (date)" in the name.
  DeleteUninstallKey(key.c_str());
  dialog_->m_setupInfo.SetText(SetupInfo::kBuildDateAt, SetupInfo::kBuildDateWidth, "");
  dialog_->WriteUninstallEntry();
  const auto undated = UninstallValues(nullptr);
  EXPECT_EQ(undated.count("InstallDate"), 0u);
  EXPECT_EQ(undated.at("DisplayName").find("("), std::string::npos);
  EXPECT_EQ(undated.at("InstallLocation"), folder);

  // The stand-in program: "/install" with its options, then the start after the install.
  std::vector<std::vector<std::string>> runs;
  // The product's start is not waited for: give it time on a loaded machine.
  Pump([&] { return (runs = Invocations(folder)).size() >= 2; }, 60000);
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_GE(runs[0].size(), 2u);
  EXPECT_EQ(runs[0][1], "/install");
  const std::vector<std::string> first(runs[0].begin() + 1, runs[0].end());
  EXPECT_NE(std::find(first.begin(), first.end(), "--app-from"), first.end());
  EXPECT_NE(std::find(first.begin(), first.end(), "/new"), first.end());
  EXPECT_EQ(std::vector<std::string>(runs[1].begin() + 1, runs[1].end()),
            (std::vector<std::string>{"--installmode", "--runapp"}));

  // The log's key lines in order.
  int at = 0;
  for (const char* line : {"OnBtnInstall(OnInstall)", "Download Finish Result : succeed(5)", "Begin install...",
                           "Do Install File :", "Begin depack file.", "Install File Result 0", "Create Icons for",
                           "Run Install Params: /install", "UpdateCtrlStatus(AfterInstall)", "Finish(AfterInstall)",
                           "Run Tarvex!!!"}) {
    const int found = FindLog(line, at);
    EXPECT_GE(found, 0) << line;
    if (found >= 0) at = found;
  }

  // The thank-you page and the close reason.
  {
    EXPECT_EQ(answers_->Opened().size(), 1u);
  }
  std::lock_guard<std::mutex> lock(stats_->mutex);
  ASSERT_FALSE(stats_->results.empty());
  EXPECT_EQ(stats_->results.back().closeWay, "auto_run_app");
  EXPECT_TRUE(stats_->results.back().autoRunApp);
  EXPECT_EQ(stats_->tokenFolders.size(), 1u);
}

// The demo's pictures of the working pages (LUMENIX_SCREENSHOT_DIR) show them at work: the
// download page past a third, with its ring, the speed and the percentage; the unpack page
// with its percentage past a third on the revealed disc. The mirrors are slowed so that the
// download lasts seconds; the thank-you page opens slowly, which holds the unpack page up
// for its picture (the sample unpacks at once).
TEST_F(InstallFlowTest, ScreenshotsShowTheDownloadAndTheUnpackPastAThird) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  testsupport::MirrorFaults slow;
  slow.throttleBytesPerSec = 160 * 1024;
  SetAllMirrorFaults(slow);
  const std::string folder = home_ / "screenshots";
  ASSERT_TRUE(fs::create_directory(folder));
  struct Env {
    explicit Env(const std::string& folder) { ::setenv("LUMENIX_SCREENSHOT_DIR", folder.c_str(), 1); }
    ~Env() { ::unsetenv("LUMENIX_SCREENSHOT_DIR"); }
  } env(folder);
  auto picturePath = [&](const std::string& page) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 3 && name.substr(3) == page + ".png") return entry.path().string();
    }
    return std::string();
  };
  SetUrlOpener([&](const std::string&) {
    for (int i = 0; i < 2000 && picturePath("unpacking").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  });
  SetSetupDlgTuning(FastTuning(5, 5));  // the disc grows a pixel a refresh until it holds the percentage
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); }, 120000))
      << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  SetupDlg& d = *dialog_;
  const int W = d.m_nWidth, H = d.m_nHeight;
  auto picture = [&](const std::string& page) {
    int width = 0, height = 0;
    const std::string path = picturePath(page);
    std::vector<uint32_t> pixels = path.empty() ? std::vector<uint32_t>() : testsupport::ReadPngFile(path, &width, &height);
    if (!pixels.empty() && (width != W || height < H)) pixels.clear();
    return pixels;
  };

  const std::vector<uint32_t> download = picture("downloading");
  ASSERT_FALSE(download.empty());
  // The ring: more than a quarter of the pixels where the full ring differs from the empty
  // one show the full ring.
  const BMData &empty = d.m_bmRingEmpty, &full = d.m_bmRingFull;
  ASSERT_NE(full.m_pPixels, nullptr);
  ASSERT_NE(empty.m_pPixels, nullptr);
  long ring = 0, filled = 0;
  for (int y = 0; y < full.m_nHeight; ++y) {
    for (int x = 0; x < full.m_nWidth; ++x) {
      const uint32_t f = full.m_pPixels[static_cast<size_t>(y) * full.m_nWidth + x] & 0xFFFFFF;
      const uint32_t e = empty.m_pPixels[static_cast<size_t>(y) * empty.m_nWidth + x] & 0xFFFFFF;
      if (f == e) continue;
      ++ring;
      filled += download[static_cast<size_t>(d.m_ptCircle.y + y) * W + d.m_ptCircle.x + x] == f;
    }
  }
  ASSERT_GT(ring, 0);
  EXPECT_GT(filled * 4, ring) << filled << " of " << ring;
  // The speed on the left of the bottom line and the percentage on its right.
  const uint32_t ink = ColorRefToPixel(d.m_clrText[0]);
  int speed = 0;
  for (int y = H - 47; y < H - 27; ++y) {
    for (int x = 20; x < 120; ++x) speed += download[static_cast<size_t>(y) * W + x] == ink;
  }
  EXPECT_GT(speed, 10);
  EXPECT_GT(PercentShown(download, W, d.m_hFontSmall, d.m_clrText[0], RECT{W - 120, H - 47, W - 20, H - 27},
                         DT_RIGHT | DT_VCENTER | DT_SINGLELINE),
            33);

  const std::vector<uint32_t> unpack = picture("unpacking");
  ASSERT_FALSE(unpack.empty());
  EXPECT_GT(PercentShown(unpack, W, d.m_hFontTitle, 0xFFFFFF, RECT{W / 2 - 50, H - 80, W / 2 + 50, H - 20},
                         DT_SINGLELINE | DT_VCENTER | DT_CENTER),
            33);
}

// A package that already lies complete in Downloads is not fetched again: the download
// counts as one second and the install goes on with it.
TEST_F(InstallFlowTest, PackageAlreadyCompleteInDownloads) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  Open();
  const std::string target = dialog_->BuildDownloadTargetPath();
  ASSERT_FALSE(target.empty());
  ASSERT_TRUE(WriteFileBytes(ToNativePath(AnsiToWide(target)), package));
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_TRUE(g_bDownloadComplete);
  EXPECT_EQ(g_nDownloadSeconds, 1);
  size_t gets = 0;
  for (const auto& mirror : mirrors_) gets += mirror->CountFileGets();
  EXPECT_EQ(gets, 0u);
  EXPECT_TRUE(dialog_->m_bInstallOk);
  const int params = FindLog("Run Install Params:");
  ASSERT_GE(params, 0);
  EXPECT_NE(LogLines()[params].find(" /time:1 "), std::string::npos) << LogLines()[params];
}

// Downloads may be a user's link; the folders below it are the installer's own, and a link
// among them is never followed: neither the package nor its folders land where it points.
TEST_F(InstallFlowTest, LinkInTheFolderChainBelowDownloadsIsNotFollowed) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  Open();
  const std::string userDownloads = home_ / "on-another-disk";
  ASSERT_TRUE(MakeDirectory(userDownloads));
  ASSERT_TRUE(CreateSymbolicLink(userDownloads, home_ / "Downloads"));
  const std::string target = ToNativePath(AnsiToWide(dialog_->BuildDownloadTargetPath()));
  ASSERT_EQ(target.rfind(home_ / "Downloads/Tarvex/Lumenix/", 0), 0u) << target;
  const std::string leaf = target.substr(target.rfind('/') + 1);
  ASSERT_TRUE(DeleteTree(userDownloads + "/Tarvex"));
  const std::string elsewhere = home_ / "elsewhere";
  ASSERT_TRUE(MakeDirectory(elsewhere));
  ASSERT_TRUE(MakeDirectory(elsewhere + "/Lumenix"));
  const std::string broken = package.substr(0, package.size() / 2);  // an earlier try's
  ASSERT_TRUE(WriteFileBytes(elsewhere + "/Lumenix/" + leaf, broken));
  ASSERT_TRUE(CreateSymbolicLink(elsewhere, userDownloads + "/Tarvex"));

  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_TRUE(dialog_->m_bInstallOk);
  EXPECT_TRUE(IsDirectory(userDownloads + "/Tarvex"));
  EXPECT_TRUE(ReadFileBytes(userDownloads + "/Tarvex/Lumenix/" + leaf) == package);
  std::vector<std::string> there;
  for (const auto& entry : fs::recursive_directory_iterator(elsewhere)) there.push_back(entry.path().string());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, std::vector<std::string>({elsewhere + "/Lumenix", elsewhere + "/Lumenix/" + leaf}));
  EXPECT_TRUE(ReadFileBytes(elsewhere + "/Lumenix/" + leaf) == broken);  // untouched
}

// A link planted below Downloads while the download runs, after the dialog made the folders
// and before the package file is made, is not followed either: the download, its checks and
// the unpack all stay in the installer's own folders.
TEST_F(InstallFlowTest, LinkPlantedBelowDownloadsDuringTheDownloadIsNotFollowed) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  Open();
  const std::string target = ToNativePath(AnsiToWide(dialog_->BuildDownloadTargetPath()));
  ASSERT_EQ(target.rfind(home_ / "Downloads/Tarvex/Lumenix/", 0), 0u) << target;
  const std::string leaf = target.substr(target.rfind('/') + 1);
  const std::string elsewhere = home_ / "elsewhere";
  ASSERT_TRUE(MakeDirectory(elsewhere));
  ASSERT_TRUE(MakeDirectory(elsewhere + "/Lumenix"));
  SetPathText(InstallFolder());
  log_->HoldAt("Download_CheckPing:");
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return log_->Holding(); }, 120000)) << "state " << dialog_->m_eInstall;
  ASSERT_TRUE(DeleteTree(home_ / "Downloads/Tarvex"));
  ASSERT_TRUE(CreateSymbolicLink(elsewhere, home_ / "Downloads/Tarvex"));
  log_->Release();
  // The close after the install, or the failed page.
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() || dialog_->m_eInstall == 3; }, 120000))
      << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_TRUE(dialog_->m_bInstallOk);
  EXPECT_TRUE(IsDirectory(home_ / "Downloads/Tarvex"));
  EXPECT_FALSE(GetPathInfo(home_ / "Downloads/Tarvex").isLink);
  EXPECT_TRUE(ReadFileBytes(home_ / "Downloads/Tarvex/Lumenix/" + leaf) == package);
  EXPECT_TRUE(fs::is_empty(elsewhere + "/Lumenix"));
}

// What the download checked is what is unpacked: a link put below Downloads after the check
// and before the unpack, in the folder chain or at the package's name, is not followed even
// where it points at a good package. The unpack fails instead.
TEST_F(InstallFlowTest, LinkPlantedBelowDownloadsBeforeTheUnpackIsNotFollowed) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  const std::string elsewhere = home_ / "elsewhere";
  const struct {
    const char* name;
    const char* moved;  // below Downloads: moved to elsewhere, a link to it left in its place
  } cases[] = {{"a link in the folder chain", "Tarvex"}, {"a link at the package's name", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServeMirrors(package);
    Open();
    const std::string target = ToNativePath(AnsiToWide(dialog_->BuildDownloadTargetPath()));
    const std::string moved = c.moved ? home_ / (std::string("Downloads/") + c.moved) : target;
    SetPathText(InstallFolder());
    log_->Clear();
    log_->HoldAt("Begin install...");
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return log_->Holding(); }, 120000)) << "state " << dialog_->m_eInstall;
    ASSERT_TRUE(ReadFileBytes(target) == package);
    ASSERT_TRUE(MakeDirectory(elsewhere));
    ASSERT_EQ(std::rename(moved.c_str(), (elsewhere + "/moved").c_str()), 0);
    ASSERT_TRUE(CreateSymbolicLink(elsewhere + "/moved", moved));
    ASSERT_TRUE(ReadFileBytes(target) == package);  // through the link
    log_->Release();
    // The failed page, or the close after a success.
    ASSERT_TRUE(Pump([&] { return dialog_->m_eInstall == 3 || dialog_->m_bClosing.load(); }, 120000))
        << "state " << dialog_->m_eInstall;
    dialog_->JoinInstallThreads();
    EXPECT_EQ(dialog_->m_eInstall, 3);
    EXPECT_FALSE(dialog_->m_bInstallOk);
    EXPECT_GE(FindLog("Open file error"), 0);
    const auto boxes = SystemBoxes();
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Install Failed!"), boxes.end());
    EXPECT_FALSE(fs::exists(InstallFolder() + "/Tarvex Lumenix.exe"));
    EXPECT_TRUE(UninstallValues(nullptr).empty());

    EndCase();
    fs::remove_all(elsewhere);
  }
}

TEST_F(InstallFlowTest, FailedDownloadThenRetrySucceeds) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  testsupport::MirrorFaults notFound;
  notFound.status = 404;
  SetAllMirrorFaults(notFound);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(WaitState(3, 120000));
  dialog_->JoinInstallThreads();
  EXPECT_GE(FindLog("Download Failed. Show retry."), 0);
  EXPECT_FALSE(dialog_->m_bDownloadOk);
  EXPECT_TRUE(UninstallValues(nullptr).empty());
  EXPECT_FALSE(fs::exists(InstallFolder() + "/uninstall.exe"));

  // The mirrors recover; Try Again installs.
  SetAllMirrorFaults(testsupport::MirrorFaults());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_TRUE(dialog_->m_bDownloadOk);
  EXPECT_TRUE(fs::exists(InstallFolder() + "/uninstall.exe"));
  EXPECT_FALSE(UninstallValues(nullptr).empty());
}

TEST_F(InstallFlowTest, MirrorOutageAfterTheFirstRangesShowsTheFailedPage) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package, 2);
  testsupport::MirrorFaults outage;
  outage.cleanGets = 1;  // every mirror and the backup serve one range, then answer 503
  outage.status = 503;
  SetAllMirrorFaults(outage);
  // The engine's own, with a short outage limit: nothing delivers again, so the limit ends it.
  SetDownloaderFactoryForTesting([]() -> IDownloader* {
    auto* downloader = new DownloaderCurl();
    DownloadTuning tuning;
    tuning.outageLimitMs = 5000;
    downloader->SetTuning(tuning);
    return downloader;
  });
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  const bool failed = WaitState(3, 120000);
  SetDownloaderFactoryForTesting(nullptr);
  ASSERT_TRUE(failed) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_GE(FindLog("Download Failed. Show retry."), 0);
  EXPECT_FALSE(dialog_->m_bDownloadOk);
  EXPECT_TRUE(UninstallValues(nullptr).empty());
  EXPECT_FALSE(fs::exists(InstallFolder() + "/uninstall.exe"));
}

// The dialog's close button opens the real confirmation box while the dialog still holds the
// press's mouse capture: the box answers clicks. No keeps the dialog as it was; Yes ends
// the installer with the "cancel" report, and the countdown, whose next tick would press
// Install, never overtakes it.
TEST_F(InstallFlowTest, CloseButtonConfirmationAnswersClicksAndHoldsTheCountdown) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  LoopbackStats stats;
  ServeMirrors(package);
  for (int i = 0; i < kCountdownSeconds; ++i) NextCountdownTick();
  SetSkinBoxAnswer(nullptr);
  Open(true);
  ASSERT_TRUE(WaitForOnlineReport(stats));
  SetPathText(InstallFolder());
  auto clickCloseButton = [&] {
    const RECT r = dialog_->m_pBtnClose->GetRect().GetRect();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    InjectMouse(hwnd_, WM_MOUSEMOVE, x, y, 0);
    InjectMouse(hwnd_, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    InjectMouse(hwnd_, WM_LBUTTONUP, x, y, 0);
  };
  CloseBoxClicker clicker(hwnd_, {kMsgBoxSecondButton});

  clickCloseButton();
  ASSERT_TRUE(Pump([&] { return clicker.Clicked() == 1 && !SkinMessageBox::s_pBox; }, 30000));
  EXPECT_EQ(clicker.Ignored(), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd_));
  EXPECT_TRUE(IsWindowEnabled(hwnd_));
  EXPECT_FALSE(dialog_->m_bClosing);
  EXPECT_EQ(GetCloseWay(), "");
  EXPECT_EQ(dialog_->m_eInstall, 0);

  // The countdown now ticks every few milliseconds: only the open box holds it.
  SetTimer(hwnd_, kCountdownTimer, 5, nullptr);
  clicker.Add(kMsgBoxFirstButton);
  clickCloseButton();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); }, 30000))
      << "ignored clicks " << clicker.Ignored();
  dialog_->JoinInstallThreads();
  EXPECT_EQ(clicker.Ignored(), 0);
  EXPECT_FALSE(dialog_->m_bInstallStarted);
  EXPECT_FALSE(g_bAutoInstall);
  EXPECT_TRUE(UninstallValues(nullptr).empty());
  EXPECT_FALSE(fs::exists(InstallFolder() + "/Tarvex Lumenix.exe"));
  std::string last;
  for (const auto& request : stats.endpoint().Requests()) {
    if (const RecordedPart* json = request.Part("json_data")) last = json->data;
  }
  ASSERT_FALSE(last.empty());
  CJsonDocument document(last);
  EXPECT_EQ(document["install"]("install_status"), "cancel") << last;
  EXPECT_EQ(document["install"]("close_way"), "botton");
  EXPECT_NE(last.find("\"download_second\":0,"), std::string::npos) << last;
}

// A confirmed close while the package downloads stops the download: the install thread
// ends without installing, so the program, which waits for it before deleting the dialog,
// ends as well.
TEST_F(InstallFlowTest, CloseWhileDownloadingStopsTheDownload) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  testsupport::MirrorFaults silent;
  silent.stallAfter = 0;
  SetAllMirrorFaults(silent);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump(
      [&] {
        for (const auto& mirror : mirrors_) {
          if (mirror->CountFileGets() > 0) return true;
        }
        return false;
      },
      60000));
  SendMessageW(hwnd_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(dialog_->m_bClosing);
  dialog_->JoinInstallThreads();
  EXPECT_GE(FindLog("Download stopped: the dialog closed."), 0);
  EXPECT_NE(dialog_->m_eInstall, 2);
  EXPECT_EQ(dialog_->m_pDownloader, nullptr);
  EXPECT_FALSE(fs::exists(InstallFolder() + "/uninstall.exe"));
}

// A close confirmed while the install works (Escape or the window manager's close, then
// Yes) ends the install: a step not yet begun never starts, an unpack already running
// finishes and leaves its files removable through the Uninstall entry, and nothing is
// started, linked or opened behind the hidden window, also when the close comes right
// after the install checked for one. While the box is up the install starts no further
// step; No lets it go on. The report calls the user's close a cancel wherever it lands
// before the install reported its success, both when the close report is sent and after
// the install thread has ended. A close that comes while a guarded step starts (the files of
// an earlier install are moved aside, which commits the install to its unpack) asks only
// once that step has started, never between the install's check and its step.
TEST_F(InstallFlowTest, ConfirmedCloseDuringTheInstallStartsNothing) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  struct Case {
    const char* name;
    const char* holdAt;  // the install thread waits at this log line for the close
    bool escape;         // Escape, else the window manager's close
    bool lateAnswer;     // the held step goes on while the box is up; answered once the install waits
    bool yes;
    bool unpacked;       // the unpack had begun (or the install went on): its files stay
    bool linked;         // the shortcuts were made before the close
    bool pageOpened;     // the thank-you page was opened before the close
    const char* status;  // of the final report
    // The hold is inside a guarded step: released once the close waits for it, and the step
    // has ended when the close asks.
    bool insideStart = false;
  } cases[] = {
      {"the pause between the download and the unpack", "Begin install...", true, false, true, false, false, false,
       "install_cancel"},
      {"the unpack page before the unpack", "Do Install File :", false, false, true, false, false, false,
       "install_cancel"},
      {"the unpack", "Begin unpack file.", true, false, true, true, false, false, "install_cancel"},
      {"the unpack ends before Yes", "Begin unpack file.", true, true, true, true, false, false, "install_cancel"},
      {"the unpack ends before No", "Begin unpack file.", false, true, false, true, true, true, "success"},
      {"the thank-you page is about to open", "thankyou url:", true, false, true, true, true, false,
       "install_cancel"},
      {"the product's install run is about to start", "Run Install Params:", false, false, true, true, true, true,
       "success"},
      {"the files of an earlier install are being moved aside", "Begin depack file.", false, false, true, true, false,
       false, "install_cancel", true},
  };
  // Serves the dialog's messages as its modal loop does: Escape becomes Cancel.
  auto pumpDialog = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageW(hwnd_, &msg)) DispatchMessageW(&msg);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::wstring> boxes;
    bool stepEndedWhenAsked = false;
    std::atomic<bool> askedYet{false};
    SetSkinBoxAnswer([&](HWND, const std::wstring&, const std::wstring& text, const std::wstring&,
                         const std::wstring&) {
      boxes.push_back(text);
      stepEndedWhenAsked = FindLog("end move file of delay remove.") >= 0;
      askedYet = true;
      if (c.insideStart) log_->Release();
      if (c.lateAnswer) {
        log_->Release();
        EXPECT_TRUE(Pump([&] { return FindLog("Waiting for the close to be confirmed.") >= 0; }, 60000));
      }
      return c.yes ? kBoxFirstButton : kBoxSecondButton;
    });
    ServeMirrors(package);
    Open();
    SetPathText(InstallFolder());
    log_->Clear();
    log_->HoldAt(c.holdAt);
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return log_->Holding(); }, 120000)) << "state " << dialog_->m_eInstall;
    // The close runs on this thread: the held step is let go from another once the close
    // waits for it.
    std::thread releaser;
    if (c.insideStart) {
      releaser = std::thread([&] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FindLog("Waiting for the install's step to start.") < 0 && !askedYet &&
               std::chrono::steady_clock::now() < end) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        log_->Release();
      });
    }
    if (c.escape) {
      InjectKey(hwnd_, VK_ESCAPE, 0);
    } else {
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    // No closes it too, once the product has been started.
    const bool closed = pumpDialog([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); });
    if (releaser.joinable()) releaser.join();
    ASSERT_TRUE(closed);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], std::wstring(GetUiText(87)));
    if (c.insideStart) {
      EXPECT_TRUE(stepEndedWhenAsked) << "asked before the guarded step had run";
    }
    log_->Release();
    dialog_->JoinInstallThreads();

    const bool ran = !c.yes;  // the product's "/install" run and the start after the install
    EXPECT_EQ(FindLog("Run Tarvex!!!") >= 0, ran);
    EXPECT_EQ(FindLog("Create Icons for") >= 0, c.linked);
    EXPECT_EQ(answers_->Opened().size(), c.pageOpened ? 1u : 0u);
    EXPECT_EQ(fs::exists(InstallFolder() + "/invocations.log"), ran);
    if (!c.yes) {
      EXPECT_EQ(GetCloseWay(), "auto_run_app");
    }
    EXPECT_EQ(fs::exists(InstallFolder() + "/Tarvex Lumenix.exe"), c.unpacked);
    std::string key;
    const auto values = UninstallValues(&key);
    EXPECT_EQ(!values.empty(), c.unpacked);
    if (!values.empty()) {
      EXPECT_EQ(values.at("InstallLocation"), InstallFolder());
      DeleteUninstallKey(key.c_str());
    }
    {
      std::lock_guard<std::mutex> lock(stats_->mutex);
      EXPECT_EQ(stats_->statuses, std::vector<std::string>{c.status});
    }
    EXPECT_STREQ(DeriveInstallStatus(dialog_->m_pReport->GetFields()).status, c.status);

    EndCase();
  }
}

// An unpack that fails while the close's box is up is recorded as it is met: the report has
// the failure before the question is answered. Only its "Install Failed!" box waits for the
// answer: Yes ends the installer without that box, No shows it after the answer, never over
// the question, and leaves the failed page, where a later close asks nothing. Either close
// reports the failure with the zipped logs. Only a Yes that came before the failure stays
// the user's cancel, also once the unpack has failed behind it.
TEST_F(InstallFlowTest, UnpackFailureWhileTheCloseIsAskedWaitsForTheAnswer) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  SetupDlgTuning tuning = FastTuning(5, 20);
  tuning.closeDeadlineMs = 120000;  // the close report is never cut short on a loaded machine
  SetSetupDlgTuning(tuning);
  GetLog()->Init(platform::FromNativePath(home_ / "Documents/Tarvex/Lumenix/Log/install.log").c_str());
  auto failureBoxes = [&] {
    const auto boxes = SystemBoxes();
    return std::count(boxes.begin(), boxes.end(), std::wstring(L"Install Failed!"));
  };
  struct Case {
    const char* name;
    bool failsWhileAsked;  // else the unpack goes on once the close has ended
    bool yes;
    const char* status;  // while asked, of the close report and at the end
    const char* logs;    // the upload type of the logs sent with the close report; "" for none
  } cases[] = {
      {"the failure, then Yes", true, true, "install_fail", "install_fail"},
      {"the failure, then No and a later close", true, false, "install_fail", "install_fail"},
      {"Yes, then the failure", false, true, "install_cancel", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackStats stats;
    // A folder where the unpack must write the main program.
    ASSERT_TRUE(fs::create_directories(InstallFolder() + "/Tarvex Lumenix.exe/in-the-way"));
    long failuresWhileAsked = -1;
    std::string statusWhileAsked;
    int questions = 0;
    SetSkinBoxAnswer([&](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
      ++questions;
      if (c.failsWhileAsked) {
        log_->Release();  // the held unpack goes on and fails while the box is up
        EXPECT_TRUE(Pump([&] { return FindLog("Waiting for the close to be confirmed.") >= 0 || failureBoxes() > 0; },
                         60000));
      }
      failuresWhileAsked = failureBoxes();
      statusWhileAsked = DeriveInstallStatus(dialog_->m_pReport->GetFields()).status;
      return c.yes ? kBoxFirstButton : kBoxSecondButton;
    });
    ServeMirrors(package);
    Open(true);
    SetPathText(InstallFolder());
    log_->Clear();
    log_->HoldAt("Begin unpack file.");
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return log_->Holding(); }, 120000)) << "state " << dialog_->m_eInstall;
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    if (!c.yes) {
      ASSERT_TRUE(WaitState(3, 60000));
      dialog_->JoinInstallThreads();
      EXPECT_FALSE(dialog_->m_bClosing.load());
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
    ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); }, 60000));
    log_->Release();
    dialog_->JoinInstallThreads();
    EXPECT_GE(FindLog("Install File FAILED error code"), 0);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(statusWhileAsked, c.status);
    EXPECT_EQ(failuresWhileAsked, 0);
    EXPECT_EQ(failureBoxes(), c.yes ? 0 : 1);
    EXPECT_STREQ(DeriveInstallStatus(dialog_->m_pReport->GetFields()).status, c.status);
    EXPECT_TRUE(UninstallValues(nullptr).empty());
    // The close report, and the logs beside it.
    std::vector<std::string> finals;
    std::string uploadType;
    for (const auto& request : stats.endpoint().Requests()) {
      const RecordedPart* json = request.Part("json_data");
      if (request.Path() != "/api/client_json_post/" || !json) continue;
      if (CJsonDocument(json->data)["install"]("close_way").empty()) continue;  // the online report
      finals.push_back(json->data);
      if (request.Part("upload_file")) uploadType = request.Part("upload_type") ? request.Part("upload_type")->data : "?";
    }
    ASSERT_EQ(finals.size(), 1u);
    CJsonDocument report(finals[0]);
    EXPECT_EQ(report["install"]("install_status"), c.status);
    // The failure's code and name go with it.
    EXPECT_EQ(report["install"]("detail_failure_reason").empty(), std::string(c.status) != "install_fail");
    EXPECT_EQ(uploadType, c.logs);

    EndCase();
  }
}

// The other order: the "Install Failed!" box is up (shown by the install thread, the dialog
// its owner) when a close arrives, as a window manager's close does past the disabled owner.
// The close waits for that box's answer instead of opening its question over it; once it is
// answered the install has failed, so the close needs no question, and the report keeps the
// failure (with its logs), never a cancel, both when the close report is sent and after.
TEST_F(InstallFlowTest, CloseWhileTheInstallFailedBoxIsUpAsksOnlyOnceItIsAnswered) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ASSERT_TRUE(fs::create_directories(InstallFolder() + "/Tarvex Lumenix.exe/in-the-way"));
  std::atomic<bool> failureBoxUp{false}, askedOverTheFailureBox{false}, asked{false};
  platform::SetMessageBoxAnswer([&](HWND, const std::wstring&, const std::wstring&, UINT) {
    failureBoxUp = true;
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    // Until the close has either asked (over this box) or said that it waits for this box.
    WaitUntil([&] { return asked.load() || FindLog("Waiting for the install's box to be answered.") >= 0; }, 60000);
    failureBoxUp = false;
    return IDOK;
  });
  SetSkinBoxAnswer([&](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
    askedOverTheFailureBox = failureBoxUp.load();
    asked = true;
    return kBoxFirstButton;
  });
  ServeMirrors(package);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_FALSE(askedOverTheFailureBox.load());
  EXPECT_FALSE(asked.load());
  ASSERT_TRUE(Pump(
      [&] {
        std::lock_guard<std::mutex> lock(stats_->mutex);
        return !stats_->statuses.empty();
      },
      60000));
  {
    std::lock_guard<std::mutex> lock(stats_->mutex);
    EXPECT_EQ(stats_->statuses, std::vector<std::string>{"install_fail"});
  }
  EXPECT_STREQ(DeriveInstallStatus(dialog_->m_pReport->GetFields()).status, "install_fail");
  EXPECT_GE(FindLog("Install File FAILED error code"), 0);
  platform::SetMessageBoxAnswer(nullptr);
  SetSkinBoxAnswer(nullptr);
}

// A signal that asks the program to end while the install thread's "Install Failed!" box is
// up: nobody is there to answer it, so the close takes the box away as its close button would,
// asks nothing, and ends with the failure reported; the install thread, which the exit waits
// for, is free.
TEST_F(InstallFlowTest, AnEndSignalTakesTheInstallFailedBoxAwayAndCloses) {
  Watchdog watchdog(120, "the close waited for the failure box");
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ASSERT_TRUE(fs::create_directories(InstallFolder() + "/Tarvex Lumenix.exe/in-the-way"));
  std::atomic<bool> asked{false};
  SetSkinBoxAnswer([&](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
    asked = true;
    return kBoxFirstButton;
  });
  platform::SetMessageBoxAnswer(nullptr);  // the real box, which waits for an answer
  ServeMirrors(package);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  // The box itself, shown by the install thread over the dialog.
  ASSERT_TRUE(Pump([&] { return GetWindow(hwnd_, GW_ENABLEDPOPUP) != hwnd_; }, 120000))
      << "state " << dialog_->m_eInstall;
  PostMessageW(hwnd_, kMsgEndSignal, SIGTERM, 0);
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load() && !IsWindowVisible(hwnd_); }, 60000));
  dialog_->JoinInstallThreads();
  EXPECT_FALSE(asked.load());
  EXPECT_EQ(GetWindow(hwnd_, GW_ENABLEDPOPUP), hwnd_);
  ASSERT_TRUE(Pump(
      [&] {
        std::lock_guard<std::mutex> lock(stats_->mutex);
        return !stats_->statuses.empty();
      },
      60000));
  {
    std::lock_guard<std::mutex> lock(stats_->mutex);
    EXPECT_EQ(stats_->statuses, std::vector<std::string>{"install_fail"});
  }
  SetSkinBoxAnswer(nullptr);
}

TEST_F(InstallFlowTest, CorruptBlockIsRepairedCorruptPayloadFailsTheInstall) {
  std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  {
    // One mirror flips a byte once: the block check repairs it and the install succeeds.
    ServeMirrors(package, 1);
    testsupport::MirrorFaults corrupt;
    corrupt.corruptOffset = static_cast<int64_t>(package.size() / 2);
    corrupt.corruptTimes = 1;
    mirrors_.front()->SetFaults(corrupt);
    Open();
    SetPathText(InstallFolder());
    dialog_->OnBtnInstall();
    ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
    dialog_->JoinInstallThreads();
    EXPECT_TRUE(dialog_->m_bInstallOk);
    dialog_->StopWorkerThreads();
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    mirrors_.clear();
  }
  // A package whose payload is damaged (its manifest describes the damaged bytes, so the
  // download succeeds): the unpack fails, "Install Failed!" is shown, no Uninstall entry.
  std::string key;
  ASSERT_TRUE(UninstallValues(&key).size() > 0);
  DeleteUninstallKey(key.c_str());
  fs::remove_all(InstallFolder());
  SetupInfo info;
  ASSERT_EQ(ReadPackageInfo(FromNativePath(test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe").c_str(), &info), 0);
  const uint64_t payload = info.PayloadOffset();
  for (uint64_t i = payload + 64; i < payload + 4096 && i < package.size(); ++i) package[i] ^= 0x5A;
  ServeMirrors(package);
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(WaitState(3, 120000));
  dialog_->JoinInstallThreads();
  EXPECT_FALSE(dialog_->m_bInstallOk);
  EXPECT_EQ(dialog_->m_bInstallSucceeded, 0);
  const auto boxes = SystemBoxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Install Failed!"), boxes.end());
  EXPECT_GE(FindLog("Install File FAILED error code"), 0);
  EXPECT_TRUE(UninstallValues(nullptr).empty());
  EXPECT_FALSE(dialog_->m_bClosing);  // the failed page stays, with Try Again
}

// An unpack that fails ("Install Failed!") leaves the failed page with Try Again, never the
// finished page's success mark, and the report of the failure. Try Again unpacks the
// package already downloaded.
TEST_F(InstallFlowTest, FailedUnpackShowsTheFailedPageAndTryAgainUnpacksAgain) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  ServeMirrors(package);
  // A folder where the unpack must write the main program (a blocker that holds for root too).
  ASSERT_TRUE(fs::create_directories(InstallFolder() + "/Tarvex Lumenix.exe/in-the-way"));
  Open();
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(WaitState(3, 120000)) << "state " << dialog_->m_eInstall;
  // The install thread ends on the failed page.
  dialog_->JoinInstallThreads();
  EXPECT_EQ(dialog_->m_eInstall, 3);
  EXPECT_TRUE(dialog_->m_bDownloadOk);
  EXPECT_FALSE(dialog_->m_bInstallOk);
  const auto boxes = SystemBoxes();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(), L"Install Failed!"), boxes.end());
  EXPECT_GE(FindLog("Install File FAILED error code"), 0);
  EXPECT_TRUE(UninstallValues(nullptr).empty());
  EXPECT_FALSE(dialog_->m_bClosing);
  {
    std::lock_guard<std::recursive_mutex> lock(dialog_->m_mutex);
    EXPECT_TRUE(dialog_->m_pBtnInstall->IsVisible());
    EXPECT_EQ(dialog_->m_pBtnInstall->GetText(), GetUiText(14));  // Try Again
    EXPECT_FALSE(dialog_->m_pStaticLogoFinish->IsVisible());
  }
  // What the window shows is the failed page, pixel for pixel.
  const int W = dialog_->m_nWidth, H = dialog_->m_nHeight;
  HDC window = GetDC(hwnd_);
  HDC dc = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, W, H);
  HGDIOBJ old = SelectObject(dc, bitmap);
  auto compose = [&](SetupPage page) {
    std::lock_guard<std::recursive_mutex> lock(dialog_->m_mutex);
    MakePagePainter()->ComposePage(*dialog_, dc, page);
    std::vector<uint32_t> pixels(static_cast<size_t>(W) * H);
    GetBitmapBits(bitmap, static_cast<long>(pixels.size() * 4), pixels.data());
    for (uint32_t& p : pixels) p &= 0xFFFFFF;
    return pixels;
  };
  const std::vector<uint32_t> failedPage = compose(SetupPage::DownloadFailed);
  const std::vector<uint32_t> finishedPage = compose(SetupPage::Finished);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(hwnd_, window);
  dialog_->OnPaint();
  int shownWidth = 0, shownHeight = 0;
  std::vector<uint32_t> shown = GetWindowPixels(hwnd_, &shownWidth, &shownHeight);
  ASSERT_EQ(shownWidth, W);
  ASSERT_GE(shownHeight, H);
  shown.resize(static_cast<size_t>(W) * H);
  for (uint32_t& p : shown) p &= 0xFFFFFF;
  EXPECT_TRUE(shown == failedPage);
  EXPECT_FALSE(shown == finishedPage);
  // The report keeps the failed unpack.
  ASSERT_NE(dialog_->m_pReport, nullptr);
  const StatsReportFields fields = dialog_->m_pReport->GetFields();
  EXPECT_STREQ(DeriveInstallStatus(fields).status, "install_fail");

  // The way is clear now; Try Again installs from the package already downloaded.
  fs::remove_all(InstallFolder() + "/Tarvex Lumenix.exe");
  EXPECT_EQ(dialog_->OnBtnInstall(), 1);
  ASSERT_TRUE(Pump([&] { return dialog_->m_bClosing.load(); }, 120000)) << "state " << dialog_->m_eInstall;
  dialog_->JoinInstallThreads();
  EXPECT_TRUE(dialog_->m_bInstallOk);
  EXPECT_TRUE(fs::is_regular_file(InstallFolder() + "/Tarvex Lumenix.exe"));
  EXPECT_FALSE(UninstallValues(nullptr).empty());
  // The successful try reports no error of the failed one.
  const StatsReportFields after = dialog_->m_pReport->GetFields();
  EXPECT_STREQ(DeriveInstallStatus(after).status, "success");
  EXPECT_EQ(after.installErrorCode, 0);
  EXPECT_EQ(after.installErrorText, "NoError");
  const int firstUnpack = FindLog("Do Install File :");
  ASSERT_GE(firstUnpack, 0);
  EXPECT_GE(FindLog("Do Install File :", firstUnpack + 1), 0);
  const int download = FindLog("Download Finish Result");
  ASSERT_GE(download, 0);
  EXPECT_EQ(FindLog("Download Finish Result", download + 1), -1);  // fetched once
}

namespace {

// A failed download reaches the statistics endpoint: the "online" report when the dialog
// opens, then the final report with the failure and the zipped logs.
TEST_F(InstallFlowTest, FailedDownloadSendsTheFinalReportWithTheZippedLogs) {
  const std::string package = SamplePackage();
  ASSERT_FALSE(package.empty());
  LoopbackStats stats;
  GetLog()->Init(platform::FromNativePath(home_ / "Documents/Tarvex/Lumenix/Log/install.log").c_str());
  ServeMirrors(package);
  testsupport::MirrorFaults notFound;
  notFound.status = 404;
  SetAllMirrorFaults(notFound);
  Open(true);
  ASSERT_TRUE(WaitForOnlineReport(stats));
  SetPathText(InstallFolder());
  dialog_->OnBtnInstall();
  ASSERT_TRUE(WaitState(3, 120000));
  dialog_->JoinInstallThreads();
  dialog_->SendCloseStatistics();

  std::vector<std::string> documents;
  const RecordedPart* archive = nullptr;
  std::string uploadType;
  const auto requests = stats.endpoint().Requests();
  for (const auto& request : requests) {
    if (request.Path() != "/api/client_json_post/") continue;
    EXPECT_EQ(request.Query(), "index=client_install");
    if (const RecordedPart* json = request.Part("json_data")) documents.push_back(json->data);
    if (const RecordedPart* file = request.Part("upload_file")) {
      archive = file;
      uploadType = request.Part("upload_type") ? request.Part("upload_type")->data : "";
    }
  }
  ASSERT_GE(documents.size(), 2u);
  EXPECT_NE(documents.back().find("downLoad_fail"), std::string::npos) << documents.back();
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(uploadType, "downLoad_fail");
  // A zip whose entries include the install log.
  EXPECT_EQ(archive->data.compare(0, 4, "PK\x03\x04"), 0);
  EXPECT_NE(archive->data.find("install.log"), std::string::npos);
  // The archive beside the log is deleted after the upload.
  EXPECT_FALSE(fs::exists(home_ / "Documents/Tarvex/Lumenix/Log/install.zip"));
}

}  // namespace
