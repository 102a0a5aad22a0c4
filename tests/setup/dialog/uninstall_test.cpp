// The uninstall operations on a hand-made install in a sandboxed HOME: a shell script
// stands in for the product's own uninstaller. Removals must stay inside the install
// folder, the product's data folders and the shortcut places.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/folders.h"
#include "foundation/my_reg_key.h"
#include "foundation/registry_values.h"
#include "foundation/shortcuts.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/product/earlier_installs.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/texts/ui_text.h"
#include "setup/dialog/uninstall_ops.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Overrides the brand and the comma-separated list of files to move aside; both fields stay public
// so a test can change them halfway, as the Windows Store test does with brand and the
// listed-files test does with listed.
class TestConfig : public LumenixProductConfig {
 public:
  std::string GetBrand() override { return brand; }
  std::string GetFilesToMoveAside() override { return listed; }
  std::string brand = "Tarvex";
  std::string listed = "LumenixLiveUpdate.exe,LumenixUtils.dll";
};

// Turns a wide path from the product's folder helpers into the native narrow string that
// std::filesystem and Touch take.
std::string Narrow(const std::wstring& text) { return platform::ToNativePath(text); }

class UninstallTest : public ::testing::Test {
 protected:
  // The product config is a process-wide global read by every helper under test, so the earlier
  // one is kept in saved_ and put back in TearDown; otherwise the brand "Tarvex" would leak into
  // later tests.
  void SetUp() override {
    saved_ = GetProductConfig();
    config_ = std::make_shared<TestConfig>();
    GetProductConfig() = config_;
  }
  // Threads started by OnCommand still use the dialog, so they are joined before the dialog is
  // destroyed, and only then is the global config restored.
  void TearDown() override {
    if (dialog_) dialog_->JoinInstallThreads();
    dialog_.reset();
    GetProductConfig() = saved_;
  }

  // Parent folders are made first, so any nested path can be written in one call; an existing file
  // is overwritten.
  static void Touch(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  // An executable script that records its arguments in record and exits with code.
  static void Script(const std::string& path, const std::string& record, int code, int sleepSeconds = 0) {
    // The record file gets the script's arguments on one line, e.g. "/full_uninstall\n" when run
    // with that switch, which is what the tests compare with ReadFileBytes.
    std::string body = "#!/bin/sh\necho \"$@\" > '" + record + "'\n";
    // exec: the waited-for process is the sleeper itself, so ending it ends the script.
    if (sleepSeconds) body += "exec sleep " + std::to_string(sleepSeconds) + "\n";
    // With the exec line present the shell is replaced by sleep, so the exit line is never reached
    // and the exit status is sleep's.
    Touch(path, body + "exit " + std::to_string(code) + "\n");
    // Only the owner gets read, write and execute, which is enough for the test process to run the
    // script.
    fs::permissions(path, fs::perms::owner_all);
  }
  // The folder is looked up again on each call into a kMaxPath buffer, so it follows the HOME of
  // the running test.
  std::string AppData() {
    wchar_t base[kMaxPath] = {};
    GetAppDataFolder(base);
    return Narrow(base);
  }
  std::string Documents() {
    wchar_t base[kMaxPath] = {};
    GetDocumentsFolder(base);
    return Narrow(base);
  }
  // The install folder with the main program (a recording script), the uninstaller, a
  // listed file and a sub-folder.
  std::string MakeInstall() {
    // The main program is a recording script, so ran.txt shows whether the uninstall ran it and
    // with which switch.
    const std::string folder = home_ / "opt/Tarvex/Lumenix";
    Script(folder + "/Tarvex Lumenix.exe", home_ / "ran.txt", 0);
    // The uninstaller is only a plain file; the dialog's package path points at it, and the
    // install folder is taken from that path.
    Touch(folder + "/uninstall.exe");
    Touch(folder + "/LumenixUtils.dll");
    Touch(folder + "/data/lib.bin");
    return folder;
  }
  // Each call destroys any earlier dialog and makes a fresh one, with the sub-folder "Lumenix"
  // written into the setup info at its fixed offset and width.
  CompatibleSetupDlg& Dialog(const std::string& folder) {
    dialog_ = std::make_unique<CompatibleSetupDlg>();
    dialog_->m_strPackagePath = platform::FromNativePath(folder + "/uninstall.exe");
    dialog_->m_setupInfo.SetText(SetupInfo::kSubFolderAt, SetupInfo::kSubFolderWidth, "Lumenix");
    return *dialog_;
  }

  SandboxHome home_;
  std::shared_ptr<LumenixProductConfig> saved_;
  std::shared_ptr<TestConfig> config_;
  std::unique_ptr<CompatibleSetupDlg> dialog_;
};

// With m_bKeepConfig off, the uninstall is expected to run the main program with /full_uninstall
// and remove the install folder, the product's shortcuts, its uninstall entry and its data folder,
// while the brand folder, the other entries and the other shortcuts stay.
TEST_F(UninstallTest, FullUninstallRemovesFolderShortcutsEntryAndData) {
  const std::string folder = MakeInstall();
  // A link inside the install folder to a file outside it: the link goes, the file stays.
  const std::string outside = home_ / "keep/precious.txt";
  Touch(outside);
  // The link points outside the folder, so the removal must unlink it rather than go down into
  // keep.
  fs::create_symlink(home_ / "keep", folder + "/link");
  const std::string desktop = Narrow(GetShortcutFolder(kShortcutDesktop));
  const std::string programs = Narrow(GetShortcutFolder(kShortcutPrograms));
  Touch(desktop + "/Tarvex Lumenix.desktop");
  Touch(desktop + "/Other.desktop");
  Touch(programs + "/Tarvex Lumenix/Tarvex Lumenix.desktop");
  const std::string data = AppData() + "/Tarvex/Lumenix";
  Touch(data + "/settings.ini");

  CompatibleSetupDlg& dialog = Dialog(folder);
  // The registry name is checked first so that the lookups further on hit the same entry the
  // uninstall deletes.
  const std::string entry = GetProductRegistryName(dialog.GetSetupName(), dialog.IsPackage64());
  ASSERT_EQ(entry, "Lumenix");
  // A second entry proves that only the product's own entry is deleted.
  ASSERT_TRUE(SetUninstallString("Other", "InstallLocation", "/opt/other"));
  ASSERT_TRUE(SetUninstallString(entry.c_str(), "InstallLocation", folder.c_str()));
  dialog.m_bKeepConfig = false;
  dialog.UninstallWork();

  EXPECT_EQ(ReadFileBytes(home_ / "ran.txt"), "/full_uninstall\n");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(desktop + "/Tarvex Lumenix.desktop"));
  EXPECT_TRUE(fs::exists(desktop + "/Other.desktop"));
  EXPECT_FALSE(fs::exists(programs + "/Tarvex Lumenix"));
  EXPECT_TRUE(fs::exists(programs));
  std::string location;
  EXPECT_FALSE(GetInstallLocation(entry.c_str(), &location));
  EXPECT_TRUE(GetInstallLocation("Other", &location));
  EXPECT_FALSE(fs::exists(data));
  // Only the product sub-folder goes; the brand folder above it stays.
  EXPECT_TRUE(fs::exists(AppData() + "/Tarvex"));
  EXPECT_TRUE(dialog.m_bUninstallDone);
  EXPECT_EQ(dialog.m_nUninstallPercent, 100);
  EXPECT_EQ(dialog.m_nUninstallStatusText, 26);
}

// The uninstall button runs the work on a thread, so the test joins it before checking; a fresh
// dialog's keep-config setting yields the /uninstall switch and keeps the data folder.
TEST_F(UninstallTest, KeptConfigurationAndTheUninstallButton) {
  const std::string folder = MakeInstall();
  const std::string data = AppData() + "/Tarvex/Lumenix";
  Touch(data + "/settings.ini");
  CompatibleSetupDlg& dialog = Dialog(folder);
  dialog.OnCommand(kCmdUninstall, 0);
  dialog.JoinInstallThreads();
  EXPECT_EQ(ReadFileBytes(home_ / "ran.txt"), "/uninstall\n");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(data + "/settings.ini"));
  EXPECT_TRUE(dialog.m_bUninstallDone);
  // Given a null parameter, the thread procedure returns (unsigned)-1 instead of doing any work.
  EXPECT_EQ(UninstallThreadProc(nullptr), static_cast<unsigned>(-1));
}

TEST_F(UninstallTest, FolderThatIsNoInstallIsKept) {
  // The package path names a file straight in HOME, and one in a folder with no install
  // in it: neither folder is removed, and with no main program nothing is run.
  Touch(home_ / "notes.txt");
  Touch(home_ / "work/report.txt");
  // Each pass makes a new dialog; m_bUninstallDone is set even when nothing qualifies for removal.
  for (const std::string& folder : {home_.path(), home_ / "work"}) {
    Dialog(folder).UninstallWork();
    EXPECT_TRUE(dialog_->m_bUninstallDone);
  }
  EXPECT_TRUE(fs::exists(home_ / "notes.txt"));
  EXPECT_TRUE(fs::exists(home_ / "work/report.txt"));
  EXPECT_FALSE(fs::exists(home_ / "ran.txt"));
}

// The table shows that a folder is removable when it is absolute, exists as a real (not linked)
// folder, is written without "..", is neither "/" nor HOME nor HOME's parent, and holds the main
// program; no uninstaller is needed, as exeonly shows.
TEST_F(UninstallTest, RemovableInstallFolderTable) {
  const std::string folder = MakeInstall();
  Touch(home_ / "plain/file.txt");
  Touch(home_ / "exeonly/Tarvex Lumenix.exe");
  // The link's target is a valid install, yet the link itself is refused.
  fs::create_symlink(folder, home_ / "linked");
  const std::string exe = "Tarvex Lumenix.exe";
  const struct {
    std::string path;
    bool removable;
  } cases[] = {
      {folder, true},
      {home_ / "exeonly", true},
      {"", false},
      {"opt/Tarvex/Lumenix", false},
      {"/", false},
      {home_.path(), false},
      {fs::path(home_.path()).parent_path().string(), false},
      {home_ / "opt/Tarvex/../Tarvex/Lumenix", false},
      {home_ / "linked", false},
      {home_ / "plain", false},
      {home_ / "missing", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRemovableInstallFolder(platform::FromNativePath(c.path), platform::FromNativePath(exe)), c.removable)
        << c.path;
  }
  // The program name may not climb out of the folder: plain has no program of its own, and
  // "../exeonly" would reach one.
  EXPECT_FALSE(IsRemovableInstallFolder(platform::FromNativePath(home_ / "plain"), L"../exeonly/Tarvex Lumenix.exe"));
}

// The Windows Store flag comes from app_from in the product's AppInfo.ini; once it is set, the
// brand folders in both application data and Documents go whole, while other Documents content
// stays.
TEST_F(UninstallTest, WinStoreStartRemovesBrandFoldersOnlyUnderABrand) {
  const std::string folder = MakeInstall();
  Touch(AppData() + "/Tarvex/Lumenix/AppInfo.ini", "[General]\napp_from=winstore\n");
  Touch(Documents() + "/Tarvex/saved.txt");
  Touch(Documents() + "/mine.txt");
  Dialog(folder).UninstallWork();
  EXPECT_TRUE(dialog_->m_bFromWinStore);
  EXPECT_FALSE(fs::exists(AppData() + "/Tarvex"));
  EXPECT_FALSE(fs::exists(Documents() + "/Tarvex"));
  EXPECT_TRUE(fs::exists(Documents() + "/mine.txt"));

  // Without a brand the brand folder would be the known folder itself: nothing goes.
  config_->brand = "";
  // With an empty brand, the product's data folder sits straight under application data, so that
  // is where the marker goes.
  Touch(AppData() + "/Lumenix/AppInfo.ini", "[General]\napp_from=winstore\n");
  Touch(AppData() + "/other/keep.txt");
  Dialog(MakeInstall()).UninstallWork();
  EXPECT_TRUE(dialog_->m_bFromWinStore);
  EXPECT_TRUE(fs::exists(Documents() + "/mine.txt"));
  EXPECT_TRUE(fs::exists(AppData() + "/other/keep.txt"));
  EXPECT_TRUE(fs::exists(AppData() + "/Lumenix/AppInfo.ini"));  // configuration kept
}

// RunUninstallerAt returns false and leaves *restart alone when the program is missing; otherwise
// it sets *restart from the predicate applied to the exit code.
TEST_F(UninstallTest, RunUninstallerExitCodesMissingProgramAndTimeout) {
  const std::string folder = home_ / "u";
  const auto restartOn3 = [](int code) { return code == 3; };
  bool restart = true;
  // The folder u does not exist yet.
  EXPECT_FALSE(RunUninstallerAt(true, platform::FromNativePath(folder), L"none.exe", &restart, restartOn3));
  EXPECT_TRUE(restart);  // untouched when nothing is there

  Script(folder + "/three.exe", folder + "/r3", 3);
  // Passing false runs the program with /uninstall, as the record shows; exit code 3 makes
  // restartOn3 answer true.
  EXPECT_TRUE(RunUninstallerAt(false, platform::FromNativePath(folder), L"three.exe", &restart, restartOn3));
  EXPECT_TRUE(restart);
  EXPECT_EQ(ReadFileBytes(folder + "/r3"), "/uninstall\n");

  // An uninstaller that overruns its wait is ended and counts as exit code 0.
  Script(folder + "/slow.exe", folder + "/rs", 3, 30);
  // The last argument is the wait, far shorter than the script's 30-second sleep, so the ended
  // process counts as code 0 and the predicate clears restart.
  EXPECT_TRUE(RunUninstallerAt(true, platform::FromNativePath(folder), L"slow.exe", &restart, restartOn3, 200));
  EXPECT_FALSE(restart);
}

TEST_F(UninstallTest, ListedFilesStayInsideTheFolder) {
  const std::string folder = MakeInstall();
  Touch(home_ / "opt/Tarvex/outside.dll");
  // The four entries are a plain name, one that climbs out, the parent itself and a sub-folder;
  // only the plain file is deleted.
  config_->listed = "LumenixUtils.dll,../outside.dll,..,data";
  DeleteListedFilesIn(platform::FromNativePath(folder));
  EXPECT_FALSE(fs::exists(folder + "/LumenixUtils.dll"));
  EXPECT_TRUE(fs::exists(home_ / "opt/Tarvex/outside.dll"));
  EXPECT_TRUE(fs::exists(folder + "/data/lib.bin"));
  // JoinSubFolder turns backslashes into slashes, and it returns an empty string for an empty
  // base, an empty sub-folder, or a sub-folder containing "..".
  EXPECT_EQ(JoinSubFolder(L"/base", L"Tarvex\\Lumenix"), L"/base/Tarvex/Lumenix");
  EXPECT_EQ(JoinSubFolder(L"/base", L"..\\x"), L"");
  EXPECT_EQ(JoinSubFolder(L"/base", L""), L"");
  EXPECT_EQ(JoinSubFolder(L"", L"x"), L"");
}

// CheckRegistryInstallPath is true only when the InstallPath value under the product's machine key
// is non-empty: it is false when the value is missing and false when it is empty.
TEST_F(UninstallTest, RegistryInstallPath) {
  CompatibleSetupDlg dialog;
  EXPECT_FALSE(dialog.CheckRegistryInstallPath());
  CMyRegKey key;
  ASSERT_EQ(key.Open(platform::HKEY_LOCAL_MACHINE, "Software\\Tarvex\\Tarvex Lumenix", true), 0);
  ASSERT_EQ(key.SetString("InstallPath", ""), 0);
  EXPECT_FALSE(dialog.CheckRegistryInstallPath());
  ASSERT_EQ(key.SetString("InstallPath", "/opt/x"), 0);
  key.Close();
  EXPECT_TRUE(dialog.CheckRegistryInstallPath());
}

// ReadSurveyChoice clears a stale reason when no row is checked; otherwise the first checked row
// in vector order gives the reason through GetUiText of its reasonTextId, and the free text is
// emptied.
TEST_F(UninstallTest, SurveyChoiceAndProgressEvents) {
  CompatibleSetupDlg dialog;
  CheckButtonCtrlEx first(nullptr, 0, 0, 10, 10), second(nullptr, 0, 20, 10, 30), third(nullptr, 0, 40, 10, 50);
  SurveyOptionRow row;
  row.option = &first;
  row.reasonTextId = 11;
  dialog.m_vecSurveyRows.push_back(row);
  row.option = &second;
  row.reasonTextId = 12;
  dialog.m_vecSurveyRows.push_back(row);
  row.option = &third;
  row.reasonTextId = 23;
  dialog.m_vecSurveyRows.push_back(row);
  dialog.m_strSurveyReason = L"stale";
  dialog.ReadSurveyChoice();
  EXPECT_EQ(dialog.m_strSurveyReason, L"");
  second.SetChecked(true);
  third.SetChecked(true);
  dialog.ReadSurveyChoice();  // the first selected row answers
  EXPECT_EQ(dialog.m_strSurveyReason, GetUiText(12));
  EXPECT_EQ(dialog.m_strSurveyText, L"");

  // Event 0 returns 1 and sets the status text; event 3 takes percentages up to 100 (here 40
  // sticks and 101 is dropped); event 1 marks the work done and forces 100.
  EXPECT_EQ(dialog.OnUninstallProgress(0, 0, 0), 1);
  EXPECT_EQ(dialog.m_nUninstallStatusText, 25);
  dialog.OnUninstallProgress(3, 40, 0);
  dialog.OnUninstallProgress(3, 101, 0);  // beyond 100: ignored
  EXPECT_EQ(dialog.m_nUninstallPercent, 40);
  EXPECT_FALSE(dialog.m_bUninstallDone);
  dialog.OnUninstallProgress(1, 0, 0);
  EXPECT_TRUE(dialog.m_bUninstallDone);
  EXPECT_EQ(dialog.m_nUninstallPercent, 100);
}

}  // namespace

namespace {

// Masking with 0777 keeps only the permission bits, so modes compare as octal numbers such as
// 0644.
unsigned ModeOf(const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777; }

// ClearReadOnlyTree adds only the owner-write bit: 0444 becomes 0644, 0400 becomes 0600, the 0555
// folder becomes 0755, and 0640 stays as it is.
TEST_F(UninstallTest, ClearReadOnlyTreeGivesWriteBackBelowTheFolderOnly) {
  const std::string folder = home_ / "tree";
  const std::string outside = home_ / "outside.txt";
  Touch(folder + "/a.txt");
  Touch(folder + "/writable.txt");
  Touch(folder + "/sub/b.txt");
  Touch(outside);
  fs::create_symlink(outside, folder + "/link");
  fs::permissions(folder + "/a.txt", static_cast<fs::perms>(0444));
  fs::permissions(folder + "/writable.txt", static_cast<fs::perms>(0640));
  fs::permissions(folder + "/sub/b.txt", static_cast<fs::perms>(0400));
  // The sub-folder is made read-only only after its file exists, since nothing can be created
  // inside a 0555 folder.
  fs::permissions(folder + "/sub", static_cast<fs::perms>(0555));
  fs::permissions(outside, static_cast<fs::perms>(0444));

  ClearReadOnlyTree(platform::FromNativePath(folder));
  EXPECT_EQ(ModeOf(folder + "/a.txt"), 0644u);
  EXPECT_EQ(ModeOf(folder + "/writable.txt"), 0640u);
  EXPECT_EQ(ModeOf(folder + "/sub/b.txt"), 0600u);
  EXPECT_EQ(ModeOf(folder + "/sub"), 0755u);
  EXPECT_EQ(ModeOf(outside), 0444u);  // a link is not followed
  EXPECT_TRUE(fs::exists(folder + "/a.txt"));  // nothing is deleted
  // An empty path and a missing folder are passed only to show that the call returns.
  ClearReadOnlyTree(L"");
  ClearReadOnlyTree(platform::FromNativePath(home_ / "missing"));
}

// The uninstall clears the marks before it removes the folder: a second name of a read-only
// file, outside the folder, shows it.
TEST_F(UninstallTest, UninstallClearsReadOnlyMarksBeforeRemovingTheFolder) {
  const std::string folder = MakeInstall();
  fs::permissions(folder + "/data/lib.bin", static_cast<fs::perms>(0444));
  const std::string second = home_ / "second-name.bin";
  // A hard link shares the file's mode, so the change stays visible through the second name after
  // the folder is gone.
  fs::create_hard_link(folder + "/data/lib.bin", second);
  CompatibleSetupDlg& dialog = Dialog(folder);
  dialog.UninstallWork();
  EXPECT_FALSE(fs::exists(folder));
  // 0644 proves that owner write was added before deletion.
  EXPECT_EQ(ModeOf(second), 0644u);
}

}  // namespace
