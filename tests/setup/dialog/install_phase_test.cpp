// The install phase on its own, with the package already downloaded: unpack progress, the
// listed files moved aside, the "/install" run's parameters, an install over an earlier one,
// the restart path, and what the failed page says after an unpack that failed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "foundation/log.h"
#include "foundation/registry_values.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "setup/toolkit/check_button_ctrl_ex.h"
#include "setup/product/product_config.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_flags.h"
#include "setup/product/setup_params.h"
#include "tests/setup/dialog/setup_dlg_fixture.h"
#include "tests/support/log_lines.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_paths.h"

using namespace platform;
using namespace setup_dlg_fixture;
namespace fs = std::filesystem;

namespace {

class ListingConfig : public LumenixProductConfig {
 public:
  std::string GetFilesToMoveAside() override { return "LumenixLiveUpdate.exe,LumenixUtils.dll"; }
};

// BeforeInstall asks for a restart, as a build whose locked files need one would.
class RestartingSetupDlg : public CompatibleSetupDlg {
 public:
  bool BeforeInstall(const std::wstring& installPath, std::atomic<bool>& restartPending) override {
    CompatibleSetupDlg::BeforeInstall(installPath, restartPending);
    restartPending = true;
    return true;
  }
};


// A shared-memory object of 64 bytes, filled with 'x', as the process that reads the
// progress makes it; removed at the end.
class ProgressObject {
 public:
  explicit ProgressObject(const std::string& leaf) : name_("lumenix-test-" + leaf + "-" + std::to_string(getpid())) {
    const int fd = shm_open(("/" + name_).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0);
    if (fd < 0) return;
    EXPECT_EQ(ftruncate(fd, kSize), 0);
    void* data = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    EXPECT_NE(data, MAP_FAILED);
    if (data == MAP_FAILED) return;
    data_ = static_cast<char*>(data);
    std::memset(data_, 'x', kSize);
  }
  ~ProgressObject() {
    if (data_) munmap(data_, kSize);
    shm_unlink(("/" + name_).c_str());
  }
  std::wstring Name() const { return std::wstring(name_.begin(), name_.end()); }
  // The text up to its NUL; the whole object when there is none.
  std::string Text() const { return data_ ? std::string(data_, strnlen(data_, kSize)) : ""; }
  bool NulAfterText() const { return data_ && strnlen(data_, kSize) < kSize; }

 private:
  static constexpr size_t kSize = 64;
  std::string name_;
  char* data_ = nullptr;
};

class InstallPhaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SelectWindowBackend(WindowBackend::Memory));
    SetScreenDpi(0);
    ResetDialogGlobals();
    SetSystemDefaultLangIDOverride(0x0409);
    SetSetupDlgTuning(FastTuning(1, 20));
    answers_ = std::make_unique<RecordedAnswers>(false);
    log_ = std::make_unique<::LogLines>();
    saved_ = GetProductConfig();
  }
  void TearDown() override {
    if (dialog_) {
      dialog_->JoinInstallThreads();
      dialog_->StopWorkerThreads();
    }
    CloseDialogWindow(hwnd_);
    dialog_.reset();
    GetProductConfig() = saved_;
    log_.reset();
    SetSkinBoxAnswer(nullptr);
    answers_.reset();
    SetSetupDlgTuning(SetupDlgTuning());
    SetSystemDefaultLangIDOverride(0);
    ResetDialogGlobals();
  }

  void Open(std::unique_ptr<SetupDlg> dialog = std::make_unique<CompatibleSetupDlg>()) {
    dialog_ = std::move(dialog);
    dialog_->SetStats(std::make_shared<SilentStats>());
    hwnd_ = OpenDialogWindow(dialog_.get());
    ASSERT_NE(hwnd_, nullptr);
  }
  // Runs the install phase on a thread of its own, as the install thread does, serving
  // this thread's messages meanwhile.
  void RunInstallPhase(const std::string& package, const std::string& folder) {
    dialog_->m_strPackagePath = FromNativePath(package);
    dialog_->m_strInstallPath = FromNativePath(folder);
    dialog_->m_eInstall = 1;
    std::atomic<bool> done{false};
    std::thread phase([&] {
      dialog_->DoInstallPhase();
      done = true;
    });
    EXPECT_TRUE(Pump([&] { return done.load(); }, 120000));
    JoinThread(phase);
  }
  std::vector<std::string> LogLines() { return log_->Lines(); }
  bool Logged(const std::string& text) {
    for (const std::string& line : LogLines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  static void Touch(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
  }
  std::string InstallFolder() { return home_ / ".local/opt/Tarvex/Lumenix"; }

  TempHome home_;
  std::shared_ptr<LumenixProductConfig> saved_;
  std::unique_ptr<SetupDlg> dialog_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<::LogLines> log_;
  std::unique_ptr<RecordedAnswers> answers_;
};

}  // namespace

TEST_F(InstallPhaseTest, UnpackProgressEvents) {
  Open();
  SetupDlg& d = *dialog_;
  // Every event also writes the permille to the shared-memory object.
  ProgressObject progress("events");
  ASSERT_TRUE(d.OpenSharedMemory(progress.Name()));
  struct Case {
    const char* name;
    int code, value;
    int permille;     // afterwards
    int succeeded;    // m_bInstallSucceeded afterwards
    bool failedBox;
  } cases[] = {
      {"permille", 3, 400, 400, 1, false},
      {"permille 1000", 3, 1000, 1000, 1, false},
      {"permille above 1000 is ignored", 3, 1001, 1000, 1, false},
      {"a negative permille is above 1000 unsigned", 3, -5, 1000, 1, false},
      {"start", 0, 77, 0, 1, false},
      {"percent", 100, 42, 420, 1, false},
      {"negative percent gives 0", 100, -3, 0, 1, false},
      {"unknown code changes nothing", 7, 900, 0, 1, false},
      {"failed", 2, 0, 0, 0, true},
      {"done", 1, 0, 1000, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t boxes = answers_->SystemBoxes().size();
    EXPECT_EQ(d.OnInstallProgress(c.code, c.value, 0), 1);
    EXPECT_EQ(d.m_nInstallPermille, c.permille);
    EXPECT_EQ(progress.Text(), "pos:" + std::to_string(c.permille));
    EXPECT_EQ(d.m_bInstallSucceeded, c.succeeded);
    const std::vector<std::wstring> shown = answers_->SystemBoxes();
    ASSERT_EQ(shown.size(), boxes + (c.failedBox ? 1 : 0));
    if (c.failedBox) {
      EXPECT_EQ(shown.back(), L"Install Failed!");
    }
  }
}

TEST_F(InstallPhaseTest, ListedFilesAreMovedAsideIntoInstallerTemp) {
  GetProductConfig() = std::make_shared<ListingConfig>();
  Open();
  const std::string folder = home_ / "product";
  Touch(folder + "/LumenixLiveUpdate.exe", "updater");
  Touch(folder + "/Other.dll", "other");
  Touch(folder + "/InstallerTemp/stale.txt");
  std::atomic<bool> restart{true};
  EXPECT_TRUE(dialog_->BeforeInstall(FromNativePath(folder), restart));
  EXPECT_FALSE(restart);
  EXPECT_EQ(ReadFileBytes(folder + "/InstallerTemp/LumenixLiveUpdate.exe"), "updater");
  EXPECT_FALSE(fs::exists(folder + "/LumenixLiveUpdate.exe"));
  EXPECT_FALSE(fs::exists(folder + "/InstallerTemp/LumenixUtils.dll"));  // not there to move
  EXPECT_FALSE(fs::exists(folder + "/InstallerTemp/stale.txt"));         // the folder starts empty
  EXPECT_TRUE(fs::exists(folder + "/Other.dll"));
  EXPECT_TRUE(Logged("Begin move file of delay remove."));
  EXPECT_TRUE(Logged("move file 2"));
  EXPECT_TRUE(Logged("end move file of delay remove."));
  EXPECT_FALSE(Logged("MoveFileEx error"));
}

TEST_F(InstallPhaseTest, AFileThatCannotBeMovedAsideIsLoggedAndTheInstallGoesOn) {
  GetProductConfig() = std::make_shared<ListingConfig>();
  Open();
  // A file named like the folder the listed files go to: nothing can be moved into it.
  const std::string folder = home_ / "product";
  Touch(folder + "/InstallerTemp", "in the way");
  Touch(folder + "/LumenixUtils.dll", "utils");
  std::atomic<bool> restart{false};
  EXPECT_TRUE(dialog_->BeforeInstall(FromNativePath(folder), restart));
  EXPECT_EQ(ReadFileBytes(folder + "/LumenixUtils.dll"), "utils");
  int errors = 0;
  for (const std::string& line : LogLines()) {
    if (line.rfind("MoveFileEx error : 0x", 0) != 0) continue;
    ++errors;
    EXPECT_NE(line.find("old=" + folder + "/LumenixUtils.dll, new=" + folder + "/InstallerTemp/LumenixUtils.dll"),
              std::string::npos)
        << line;
  }
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(Logged("end move file of delay remove."));
}

TEST_F(InstallPhaseTest, InstallRunParameters) {
  Open();
  const std::string folder = home_ / "product";
  const std::string record = home_ / "args.txt";
  Touch(folder + "/Main.exe", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + "'\n");
  fs::permissions(folder + "/Main.exe", fs::perms::owner_all);
  struct Case {
    const char* name;
    bool join;
    std::string id, option, source, appFrom;
    bool isNew;
    int seconds;
    std::string params;  // as logged
  } cases[] = {
      {"plain", false, "", "", "", "", false, 0, "/install --app-from official"},
      {"joined, new, with an id", true, "R1D", "", "", "", true, 0, "/install /add_plan /ID:R1D /new  --app-from official"},
      {"option and source", false, "", "opt", "src", "store", false, 0,
       "/install --app-from store /option:opt /source:src"},
      {"download time", false, "", "", "", "", false, 7, "/install --app-from official /time:7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog_->m_pChkJoinPlan->SetChecked(c.join);
    dialog_->m_strRandomId = c.id;
    dialog_->m_strOption = c.option;
    dialog_->m_strSource = c.source;
    dialog_->m_strAppFrom = c.appFrom;
    g_nDownloadSeconds = c.seconds;
    fs::remove(record);
    std::atomic<bool> restart{true};
    EXPECT_TRUE(dialog_->RunMainExe(FromNativePath(folder), L"Main.exe", c.isNew, restart));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(Logged("Run Install Params: " + c.params + ".\n")) << LogLines().back();
    // The program gets the parameters split at the blanks.
    std::istringstream split(c.params);
    std::string expected, word;
    while (split >> word) expected += word + "\n";
    EXPECT_EQ(ReadFileBytes(record), expected);
  }
  std::atomic<bool> restart{false};
  EXPECT_FALSE(dialog_->RunMainExe(FromNativePath(folder), L"Missing.exe", true, restart));
  EXPECT_TRUE(Logged("Run exe failed. main exe con't found\n."));
}

// An earlier install in the folder (its "uninstall.exe"): not a new install, so no thank-you
// page and no "/new" for the installed program.
TEST_F(InstallPhaseTest, InstallOverAnEarlierOneIsNotNew) {
  const std::string package = test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe";
  ASSERT_TRUE(fs::exists(package));
  Open();
  dialog_->m_pChkRunAfterInstall->SetChecked(false);
  const std::string folder = InstallFolder();
  Touch(folder + "/uninstall.exe", "earlier");
  RunInstallPhase(package, folder);
  EXPECT_EQ(dialog_->m_eInstall, 2);
  EXPECT_TRUE(dialog_->m_bInstallOk);
  EXPECT_TRUE(Logged("New : 0"));
  EXPECT_FALSE(dialog_->m_bThankYouShown);
  EXPECT_TRUE(answers_->Opened().empty());
  std::string params;
  for (const std::string& line : LogLines()) {
    if (line.rfind("Run Install Params:", 0) == 0) params = line;
  }
  ASSERT_FALSE(params.empty());
  EXPECT_EQ(params.find("/new"), std::string::npos) << params;
  EXPECT_FALSE(dialog_->m_bClosing);  // the finished page stays
}

// A whole unpack leaves "pos:1000" and its NUL in the shared-memory object; a missing object
// is logged and the install goes on without it.
TEST_F(InstallPhaseTest, UnpackProgressInTheSharedMemoryObject) {
  const std::string package = test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe";
  ASSERT_TRUE(fs::exists(package));
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "the object exists" : "no object");
    log_->Clear();
    ProgressObject progress("unpack");
    const std::wstring name = exists ? progress.Name() : progress.Name() + L"-missing";
    Open();
    dialog_->m_pChkRunAfterInstall->SetChecked(false);
    EXPECT_EQ(dialog_->OpenSharedMemory(name), exists);
    const std::string narrow(name.begin(), name.end());
    EXPECT_TRUE(Logged("Create Shared Memory fail! -- " + narrow + " \n"));
    EXPECT_EQ(Logged("Create Shared Memory fail! ---1 2 \n"), !exists);
    // A folder that does not exist gives way to the default one, which as root is in /opt.
    fs::create_directories(InstallFolder());
    RunInstallPhase(package, InstallFolder());
    EXPECT_TRUE(dialog_->m_bInstallOk);
    EXPECT_EQ(dialog_->m_eInstall, 2);
    if (exists) {
      EXPECT_EQ(progress.Text(), "pos:1000");
      EXPECT_TRUE(progress.NulAfterText());
    }
    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    fs::remove_all(InstallFolder());
  }
}

// The restart path: a restart happens unless the box was closed by its close button.
TEST_F(InstallPhaseTest, RestartPathRestartsUnlessTheBoxWasClosed) {
  struct Case {
    int answer;
    bool restarts;
  } cases[] = {{kBoxFirstButton, true}, {kBoxClosed, true}, {kBoxCloseButton, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    log_->Clear();  // this case's lines only
    SetSkinBoxAnswer([&c](HWND, const std::wstring&, const std::wstring&, const std::wstring&, const std::wstring&) {
      return c.answer;
    });
    SetCloseWay("");
    Open(std::make_unique<RestartingSetupDlg>());
    const std::string folder = home_ / "product";
    fs::create_directories(folder);
    RunInstallPhase(home_ / "package.exe", folder);
    EXPECT_EQ(Logged("Do Restart"), c.restarts);
    EXPECT_TRUE(Logged("Add Run Once : Rel = 1"));
    EXPECT_EQ(dialog_->m_eInstall, 2);
    EXPECT_EQ(GetCloseWay(), "restart");
    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
  }
}

// What the failed page says after a failed unpack, for each thing the unpack met: an install
// folder that is no folder and cannot become one, or on a read-only file system (text 33); a
// disk too small for the product (34); a folder in the way of a file (no line). The read-only
// and small file systems are tmpfs mounts in a mount namespace that only this test's second
// run (the same test, told the case in its environment) sees; without one those are skipped.
TEST_F(InstallPhaseTest, AFailedUnpackTellsTheFailedPageWhatItMet) {
  const std::string package = test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe";
  auto failAndTell = [&](const std::string& folder) {
    Open();
    RunInstallPhase(package, folder);
    const std::string told =
        std::to_string(dialog_->m_eInstall.load()) + " " + std::to_string(dialog_->m_nFailedPageText.load());
    dialog_->JoinInstallThreads();
    dialog_->StopWorkerThreads();
    CloseDialogWindow(hwnd_);
    hwnd_ = nullptr;
    dialog_.reset();
    return told;
  };
  if (const char* folder = std::getenv("LUMENIX_INSTALL_INTO")) {
    ASSERT_TRUE(WriteFileBytes(std::getenv("LUMENIX_INSTALL_RESULT"), failAndTell(folder)));
    return;
  }
  {
    // In place: a folder that is a file, and a folder in the way of the main program.
    const std::string file = home_ / "a-file", blocked = home_ / "blocked";
    Touch(file);
    fs::create_directories(blocked + "/Tarvex Lumenix.exe/in-the-way");
    EXPECT_EQ(failAndTell(file), "3 33");
    EXPECT_EQ(failAndTell(blocked), "3 0");
  }
  const struct {
    const char* options;  // of the tmpfs mount
    const char* told;
  } cases[] = {{"ro", "3 33"}, {"size=1m", "3 34"}};  // the sample's media file is 3.5 MB
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string folder = home_ / "mounted", result = home_ / "result";
    fs::create_directories(folder);
    fs::remove(result);
    home_.Set("LUMENIX_INSTALL_INTO", folder);
    home_.Set("LUMENIX_INSTALL_RESULT", result);
    RerunThisTestOnATmpfs(folder, c.options);
    const std::string told = ReadFileBytes(result);
    ::unsetenv("LUMENIX_INSTALL_INTO");
    if (told.empty()) GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    EXPECT_EQ(told, c.told);
    EXPECT_TRUE(fs::is_empty(folder));  // the mount was the second run's only
  }
}

// Every link's comment names the product and then what the link is, a blank between them (it
// read "Tarvex LumenixApplication"), in each place the install makes links.
TEST_F(InstallPhaseTest, ALinksCommentHasABlankAfterTheProductName) {
  Open();
  ShortcutInfo info;
  info.programFolder = FromNativePath(InstallFolder());
  info.mainExe = L"Tarvex Lumenix.exe";
  info.shortcutName = L"Tarvex Lumenix";
  info.homePageLink = L"https://www.tarvex.example/lumenix";
  dialog_->CreateShortcuts(info);
  auto comment = [](const std::string& file) {
    const std::string text = ReadFileBytes(file);
    const size_t at = text.find("\nComment=");
    if (at == std::string::npos) return std::string("(no comment in " + file + ")");
    return text.substr(at + 9, text.find('\n', at + 9) - at - 9);
  };
  const std::string desktop = home_ / "Desktop", group = home_ / ".local/share/applications/Tarvex Lumenix";
  EXPECT_EQ(comment(desktop + "/Tarvex Lumenix.desktop"), "Tarvex Lumenix Application");
  EXPECT_EQ(comment(group + "/Tarvex Lumenix.desktop"), "Tarvex Lumenix Application");
  EXPECT_EQ(comment(group + "/Uninstall Tarvex Lumenix.desktop"), "Tarvex Lumenix Uninstall Application");
  EXPECT_EQ(comment(group + "/Tarvex Lumenix Online.desktop"), "Tarvex Lumenix Homepage");
}
