#include "setup/program_entry.h"

#include <gtest/gtest.h>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/temp_home.h"

namespace {

class ProgramEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetTickCountSource([] { return 5000u; }); }
  void TearDown() override {
    // The process log points into the sandbox: it must not outlive it.
    ILog::ReleaseInstance();
    platform::SetTickCountSource(nullptr);
  }
  std::string LogText() { return ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log"); }
  TempHome home_;
};

constexpr char kStart[] =
    "\n\n----------------------------------------\n00:00:00 : Init Log OK.\n"
    "00:00:00 : Setup Init. Version 1.0.6.0\n";

TEST_F(ProgramEntryTest, StartLinesWithoutTheDebugFile) {
  StartProcessLog();
  EXPECT_EQ(LogText(), std::string(kStart) + "00:00:00 : System Mode : x64\n");
}

TEST_F(ProgramEntryTest, TestModeLineAndThirtyTwoBitSystem) {
  MakeDirs(platform::FromNativePath(home_ / "Documents").c_str());
  WriteFileBytes(home_ / "Documents/TarvexDebugConfig.ini", "[root]\nsetup_test_mode=1\n");
  platform::OsVersionInfo x86;
  x86.is64Bit = false;
  platform::SetOsVersionInfo(x86);
  StartProcessLog();
  platform::ResetOsVersionInfo();
  EXPECT_EQ(LogText(), std::string(kStart) + "00:00:00 : System Mode : x86\n00:00:00 : Test Mode : true\n\n");
}

}  // namespace

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "foundation/json_document.h"
#include "reporting/web_api_hosts.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/support/dropping_port.h"
#include "tests/support/manifest_builder.h"
#include "tests/support/private_x_server.h"
#include "tests/support/skip_for_want_of.h"
#include "tests/support/test_mirror.h"
#include "tests/support/test_paths.h"
#include "tests/support/watchdog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// The whole program on the in-memory backend: the dialog opens with its controls, and a
// confirmed close ends the modal loop and the program.
TEST(ProgramEntryRun, OpensTheDialogAndEndsOnAConfirmedClose) {
  TempHome home;
  LoopbackStats stats;
  ASSERT_TRUE(platform::SelectWindowBackend(platform::WindowBackend::Memory));
  SetupDlgTuning tuning;
  tuning.closeWaitMs = 1;
  tuning.reportPauseMs = 1;
  SetSetupDlgTuning(tuning);
  std::atomic<int> asked{0};
  SetSkinBoxAnswer([&](platform::HWND, const std::wstring&, const std::wstring&, const std::wstring&,
                       const std::wstring&) {
    ++asked;
    return kBoxFirstButton;
  });
  // The stock objects are made once per process, on first use.
  platform::GetStockObject(platform::WHITE_BRUSH);
  platform::GetStockObject(platform::DEFAULT_GUI_FONT);
  const int drawingObjects = platform::GetGdiObjectCount();
  std::atomic<int> result{-1};
  std::thread program([&] { result = RunSetupProgram(0, nullptr); });
  SetupDlg* dialog = nullptr;
  ASSERT_TRUE(platform::WaitUntil(
      [&] {
        dialog = GetSetupDialog();
        return dialog && dialog->m_bInitDone && platform::IsWindowVisible(dialog->m_hWnd);
      },
      10000));
  EXPECT_NE(dialog->m_pBtnInstall, nullptr);
  EXPECT_NE(dialog->m_pChkOptions, nullptr);
  // circle, countdown, two logos and the version label, then the interactive ones
  EXPECT_EQ(dialog->m_vecDrawCtrls.size(), 5u + dialog->m_vecCtrls.size());
  EXPECT_EQ(dialog->m_vecCtrls.size(), 11u);
  // Escape asks, and the confirmed close ends the program with no reason set.
  platform::InjectKey(dialog->m_hWnd, platform::VK_ESCAPE, 0);
  program.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(GetCloseWay(), "");
  EXPECT_EQ(GetSetupDialog(), nullptr);
  // The program deleted the dialog with everything it drew with.
  EXPECT_EQ(platform::GetGdiObjectCount(), drawingObjects);
  // Every statistics document names the user-interface language.
  size_t reports = 0;
  for (const auto& request : stats.endpoint().Requests()) {
    const RecordedPart* json = request.Part("json_data");
    if (request.Path() != "/api/client_json_post/" || !json) continue;
    ++reports;
    EXPECT_NE(json->data.find("\"language\":\"ENU\""), std::string::npos) << json->data;
  }
  EXPECT_GE(reports, 1u);
  SetSkinBoxAnswer(nullptr);
  SetSetupDlgTuning(SetupDlgTuning());
  ILog::ReleaseInstance();  // the program's log points into the sandbox
}

// A live run with the real time limits: the statistics endpoint and the user-information
// API drop every packet, so the "online" report's fetch hangs from the start and the close
// report cannot get through. The program still ends soon after the user confirms the
// close: the close report is given up at its deadline and nothing the exit waits for
// outlives it. (Without that it stayed alive, hidden, for about seven minutes; with a
// deadline that the transfers ignore, for 18 s.) The bound, twice the close's deadline from
// the user's Yes, leaves a loaded machine room; a deadline that does not hold exceeds it.
TEST(ProgramEntryRun, EndsSoonAfterTheCloseWhenTheStatisticsHostDropsPackets) {
  Watchdog watchdog(60, "the program outlived its close by far");
  TempHome home;
  DroppingPort dropping;
  const WebApiHosts saved = GetWebApiHosts();
  WebApiHosts hosts;
  hosts.enu = hosts.ger = hosts.jpn = hosts.test = hosts.userInfo = hosts.userInfoTest = dropping.Host();
  SetWebApiHosts(hosts);
  ASSERT_TRUE(platform::SelectWindowBackend(platform::WindowBackend::Memory));
  SetSetupDlgTuning(SetupDlgTuning());
  std::atomic<std::chrono::steady_clock::rep> yesAt{0};
  SetSkinBoxAnswer([&](platform::HWND, const std::wstring&, const std::wstring&, const std::wstring&,
                       const std::wstring&) {
    yesAt = std::chrono::steady_clock::now().time_since_epoch().count();
    return kBoxFirstButton;
  });
  std::atomic<bool> ended{false};
  std::thread program([&] {
    RunSetupProgram(0, nullptr);
    ended = true;
  });
  SetupDlg* dialog = nullptr;
  ASSERT_TRUE(platform::WaitUntil(
      [&] {
        dialog = GetSetupDialog();
        return dialog && dialog->m_bInitDone && platform::IsWindowVisible(dialog->m_hWnd);
      },
      10000));
  platform::InjectKey(dialog->m_hWnd, platform::VK_ESCAPE, 0);
  using Clock = std::chrono::steady_clock;
  // The bound runs from the answer, however late a loaded machine gives it.
  while (yesAt == 0 && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (yesAt == 0) {
    program.join();
    FAIL() << "the program ended without asking";
  }
  const Clock::time_point yes{Clock::duration(yesAt)};
  const Clock::time_point bound = yes + std::chrono::milliseconds(2 * SetupDlgTuning().closeDeadlineMs);
  while (!ended && Clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool endedInBound = ended;
  program.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - yes).count();
  EXPECT_TRUE(endedInBound) << "the program was still running twice its close deadline after Yes";
  RecordProperty("SecondsFromYesToExit", std::to_string(seconds));
  std::printf("From Yes to the program's end: %.1f s\n", seconds);
  const std::string log = ReadFileBytes(home / "Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_NE(log.find("Close report given up: its time is up."), std::string::npos) << log;
  SetSkinBoxAnswer(nullptr);
  SetWebApiHosts(saved);
  ILog::ReleaseInstance();  // the program's log points into the sandbox
}

// A signal while the close's question is up (the user pressed Escape and has not answered):
// the box goes as its close button would take it away, and the program ends without a second
// question. The signal reaches the program through the window layer's thread, and once the
// program has ended the signal's handling is what it was before.
TEST(ProgramEntryRun, AnEndSignalTakesTheQuestionAwayAndEndsTheProgram) {
  Watchdog watchdog(60, "the program did not end after the signal");
  TempHome home;
  LoopbackStats stats;
  ASSERT_TRUE(platform::SelectWindowBackend(platform::WindowBackend::Memory));
  SetupDlgTuning tuning;
  tuning.closeWaitMs = 1;
  tuning.reportPauseMs = 1;
  SetSetupDlgTuning(tuning);
  struct sigaction before {};
  ::sigaction(SIGTERM, nullptr, &before);
  std::atomic<bool> ended{false};
  std::thread program([&] {
    RunSetupProgram(0, nullptr);
    ended = true;
  });
  SetupDlg* dialog = nullptr;
  ASSERT_TRUE(platform::WaitUntil(
      [&] {
        dialog = GetSetupDialog();
        return dialog && dialog->m_bInitDone && platform::IsWindowVisible(dialog->m_hWnd);
      },
      30000));
  const platform::HWND window = dialog->m_hWnd;
  platform::InjectKey(window, platform::VK_ESCAPE, 0);
  // The question: a box over the dialog.
  while (!ended && platform::GetWindow(window, platform::GW_ENABLEDPOPUP) == window) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(ended.load()) << "the program ended without asking";
  ::kill(::getpid(), SIGTERM);
  program.join();
  EXPECT_EQ(SetupEndSignal(), SIGTERM);
  EXPECT_EQ(GetSetupDialog(), nullptr);
  EXPECT_FALSE(platform::IsWindow(window));
  const std::string log = ReadFileBytes(home / "Documents/Tarvex/Lumenix/Log/install.log");
  EXPECT_NE(log.find("Signal 15: the program ends as on a close"), std::string::npos) << log;
  struct sigaction after {};
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  ClearSetupEndSignal();
  SetSetupDlgTuning(SetupDlgTuning());
  ILog::ReleaseInstance();  // the program's log points into the sandbox
}

// The installer itself started with no display it can open (DISPLAY unset, empty, naming a
// display no server holds, or one that takes the connection and never answers) and the tests'
// choice of the in-memory window layer not made: it says on stderr which display cannot be
// opened and why, and ends with 1, at once or after waiting 10 seconds for the silent one,
// writing nothing (no log). It used to take the in-memory layer silently and wait, unseen, on a
// page for ever, and then to wait for ever for a display that took the connection.
TEST(ProgramEntryRun, InstallerWithoutADisplaySaysSoAndEndsAtOnce) {
  const std::string program = test_paths::BinaryDir() + "/setup/LumenixSetup";
  ASSERT_TRUE(platform::PathExists(program)) << program;
  // A display number no server holds here (no socket, no lock).
  int number = 4100;
  while (platform::PathExists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         platform::PathExists("/tmp/.X" + std::to_string(number) + "-lock")) {
    ++number;
  }
  const std::string absent = ":" + std::to_string(number);
  // A display that takes the connection and never answers (a stopped server, a dead ssh
  // forwarding): a socket listening where display 127.0.0.1:N is (TCP port 6000 + N) that
  // accepts nothing; the kernel takes the connection for it.
  const int silentSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silentSocket, 0);
  int silentNumber = 100;
  for (;; ++silentNumber) {
    ASSERT_LT(silentNumber, 1000) << "no free port for the silent display";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(6000 + silentNumber));
    if (::bind(silentSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) break;
  }
  ASSERT_EQ(::listen(silentSocket, 8), 0);
  const std::string silent = "127.0.0.1:" + std::to_string(silentNumber);
  struct Case {
    const char* display;  // nullptr: unset
    std::string message;
  };
  const Case cases[] = {
      {nullptr, "LumenixSetup: no X display to show the installer on: DISPLAY is not set\n"},
      {"", "LumenixSetup: no X display to show the installer on: DISPLAY is empty\n"},
      {absent.c_str(),
       "LumenixSetup: cannot open the X display \"" + absent + "\" (named by DISPLAY) to show the installer on\n"},
      {silent.c_str(), "LumenixSetup: the X display \"" + silent +
                           "\" (named by DISPLAY) did not answer within 10 seconds: nothing to show the installer on\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display ? std::string("DISPLAY=") + c.display : std::string("DISPLAY unset"));
    TempHome home;
    // The environment of this process (HOME is the sandbox), without the tests' choice.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      if (variable.rfind("DISPLAY=", 0) == 0 || variable.rfind("LUMENIX_WINDOW_BACKEND=", 0) == 0) continue;
      variables.push_back(variable);
    }
    if (c.display) variables.push_back(std::string("DISPLAY=") + c.display);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string errors = home / "stderr.txt";
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    // A run that does not end fails here: the watchdog ends this process, and the kernel then
    // kills the child (PR_SET_PDEATHSIG).
    Watchdog watchdog(60, "the installer without a display did not end");
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    // The silent display has its 10 seconds, neither much less nor much more (a loaded machine
    // starts the program late, and only adds to the time).
    if (c.display == silent.c_str()) {
      EXPECT_GE(seconds, 9.0);
      EXPECT_LT(seconds, 30.0);
    }
    EXPECT_NE(ReadFileBytes(errors).find(c.message), std::string::npos) << ReadFileBytes(errors);
    // It ended before the log or anything else was made in its HOME.
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(home.path())) {
      if (entry.path().filename() != "stderr.txt") made.push_back(entry.path().filename().string());
    }
    EXPECT_TRUE(made.empty()) << made.front();
  }
  ::close(silentSocket);
}

// The installer in a process of its own, as a user runs it (LumenixSetupOnLoopback: the
// program with its manifests and statistics endpoint taken from the environment): its HOME a
// sandbox, the package from two slow loopback mirrors, the statistics recorded, the countdown
// starting the install at once.
class InstallerProcess {
 public:
  // status: what the mirrors answer every request for the package with (0: the package).
  explicit InstallerProcess(int status = 0) {
    const std::string package =
        ReadFileBytes(test_paths::BinaryDir() + "/generated/sample_product/TarvexLumenixPackage.exe");
    EXPECT_FALSE(package.empty());
    std::vector<std::string> urls;
    for (int i = 0; i < 2; ++i) {
      mirrors_.push_back(std::make_unique<testsupport::TestMirror>(package, "/download/lumenix/pkg.exe"));
      testsupport::MirrorFaults slow;
      // Minutes for the whole package: the download is under way whenever the test looks.
      slow.throttleBytesPerSec = 8 * 1024;
      slow.status = status;
      mirrors_.back()->SetFaults(slow);
      urls.push_back(mirrors_.back()->Url());
    }
    testsupport::ManifestOptions options;
    options.name = "lumenix/pkg.exe";
    EXPECT_TRUE(WriteFileBytes(home_ / "manifest.xml", testsupport::MakeManifest(package, urls, options)));
  }
  ~InstallerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // countdownMs: one second of the countdown, which starts the install when it ends.
  // onDisplay: on the X display DISPLAY names, else on the in-memory window layer.
  void Start(int countdownMs, bool onDisplay = false) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
      const std::string variable = *entry;
      if (variable.rfind("HOME=", 0) != 0 && variable.rfind("LUMENIX_WINDOW_BACKEND=", 0) != 0) {
        variables.push_back(variable);
      }
    }
    variables.push_back("HOME=" + home_.path());
    variables.push_back("ProgramW6432=" + (home_ / "Program Files"));
    if (!onDisplay) variables.push_back("LUMENIX_WINDOW_BACKEND=memory");
    variables.push_back("LUMENIX_TEST_MANIFEST=" + (home_ / "manifest.xml"));
    variables.push_back("LUMENIX_TEST_STATS=" + stats_.Host());
    variables.push_back("LUMENIX_TEST_COUNTDOWN_MS=" + std::to_string(countdownMs));
    variables.push_back("LUMENIX_DEMO_PAGES=" + (home_ / "pages.txt"));
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = test_paths::BinaryDir() + "/tests/LumenixSetupOnLoopback";
    ASSERT_TRUE(platform::PathExists(program)) << program;
    char* argv[] = {program.data(), nullptr};
    const std::string errors = home_ / "stderr.txt";
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
      // As a user's shell starts it: none of the signals ignored.
      for (int signal : {SIGTERM, SIGHUP, SIGINT}) ::signal(signal, SIG_DFL);
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
  }
  // The wait status once the process has ended.
  int Wait() {
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
    pid_ = -1;
    return status;
  }
  pid_t Pid() const { return pid_; }
  // Whether the process has ended, leaving it for Wait to reap.
  bool Ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
  }
  // The files below Downloads.
  std::vector<std::string> Downloads() const {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(home_ / "Downloads", error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) files.push_back(it->path().filename().string());
    }
    return files;
  }
  // The "install_status" of each report the endpoint got.
  std::vector<std::string> Statuses() {
    std::vector<std::string> statuses;
    for (const RecordedRequest& request : stats_.Requests()) {
      if (request.Path() != "/api/client_json_post/" || !request.Part("json_data")) continue;
      statuses.push_back(CJsonDocument(request.Part("json_data")->data)["install"]("install_status"));
    }
    return statuses;
  }
  std::string Log() const { return ReadFileBytes(home_ / "Documents/Tarvex/Lumenix/Log/install.log"); }
  std::string Errors() const { return ReadFileBytes(home_ / "stderr.txt"); }
  // Waits until the log has the line or the process has ended; whether it has the line.
  bool WaitForLogLine(const std::string& line) {
    while (Log().find(line) == std::string::npos) {
      if (Ended()) return Log().find(line) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // Waits until the download is under way (its part is in Downloads) or the process has ended.
  bool WaitForDownload() {
    for (;;) {
      for (const std::string& file : Downloads()) {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".exe") == 0) return true;
      }
      if (Ended()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  TempHome home_;
  StatsEndpoint stats_{StatsEndpoint::Scheme::kHttps};
  std::vector<std::unique_ptr<testsupport::TestMirror>> mirrors_;
  pid_t pid_ = -1;
};

// A logout, a shutdown, kill or Ctrl+C ends the installer as a close does, without its
// question: during the download, the download stops and its pre-allocated part leaves
// Downloads, and the last report says the download was cancelled; on the ready page the report
// says cancel, on the failed page the failure. The installer then ends by the signal, and a
// second signal while it closes changes nothing. (It used to die at once, the part left behind
// and no report sent.)
TEST(ProgramEntryRun, AnEndSignalEndsTheInstallerAsACloseDoes) {
  enum class Page { kReady, kDownload, kFailed };
  const struct {
    int signal;
    Page page;
    const char* status;  // the last report's
  } cases[] = {
      {SIGTERM, Page::kDownload, "donwload_cancel"}, {SIGHUP, Page::kDownload, "donwload_cancel"},
      {SIGINT, Page::kDownload, "donwload_cancel"},  {SIGTERM, Page::kReady, "cancel"},
      {SIGINT, Page::kFailed, "downLoad_fail"},
  };
  for (const auto& c : cases) {
    const char* pages[] = {"ready page", "download", "failed page"};
    SCOPED_TRACE(std::string(strsignal(c.signal)) + " on the " + pages[static_cast<int>(c.page)]);
    InstallerProcess installer(c.page == Page::kFailed ? 404 : 0);
    // A run that does not end fails here: the watchdog ends this process, and the kernel then
    // kills the installer (PR_SET_PDEATHSIG).
    Watchdog watchdog(60, "the installer did not end after the signal");
    installer.Start(c.page == Page::kReady ? 600000 : 10);
    ASSERT_GT(installer.Pid(), 0);
    // The download is under way once its part is in Downloads.
    auto downloading = [&] {
      for (const std::string& file : installer.Downloads()) {
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".exe") == 0) return true;
      }
      return false;
    };
    auto logged = [&](const std::string& line) { return installer.Log().find(line) != std::string::npos; };
    for (;;) {
      ASSERT_FALSE(installer.Ended()) << "the installer ended before the signal\n" << installer.Log();
      if (c.page == Page::kDownload ? downloading()
                                    : logged(c.page == Page::kReady ? "Install type" : "Download Failed. Show retry.")) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(::kill(installer.Pid(), c.signal), 0);
    // Once it has begun to close: the second signal comes while the close runs.
    const std::string taken = "Signal " + std::to_string(c.signal) + ": the program ends as on a close";
    while (!logged(taken) && !installer.Ended()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(installer.Pid(), c.signal);
    const int status = installer.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "wait status " << status;
    EXPECT_EQ(installer.Downloads(), std::vector<std::string>{}) << installer.Log();
    const std::vector<std::string> statuses = installer.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), c.status), statuses.end())
        << ::testing::PrintToString(statuses);
    EXPECT_TRUE(logged(taken)) << installer.Log();
  }
}

// The X display goes away during the download (its server ends at a logout, an ssh -X
// connection drops): the installer closes as on an end signal, without asking: the download
// stops and its part leaves Downloads, the last report says the download was cancelled, and
// the process ends within a few seconds with exit code 1, saying why on stderr. (It used to
// end at once by libX11's exit() on the X thread, the full-size part left behind, or die in
// the exit handlers while its other threads ran.)
TEST(ProgramEntryRun, TheDisplayGoingAwayEndsTheInstallerAsACloseDoes) {
  PrivateXServer server;
  if (!server.Ok()) return SkipForWantOf(server.Error());
  const std::string display = std::getenv("DISPLAY");
  InstallerProcess installer;
  // A run that does not end fails here: the watchdog ends this process, and the kernel then
  // kills the installer (PR_SET_PDEATHSIG).
  Watchdog watchdog(60, "the installer did not end after its display went away");
  installer.Start(10, /*onDisplay=*/true);
  ASSERT_GT(installer.Pid(), 0);
  ASSERT_TRUE(installer.WaitForDownload()) << "the installer ended before the download\n"
                                           << installer.Errors() << installer.Log();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point gone = Clock::now();
  ASSERT_EQ(::kill(server.Pid(), SIGKILL), 0);
  const int status = installer.Wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - gone).count();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status << "\n" << installer.Errors();
  // The close's report has its deadline; twice that leaves a loaded machine room.
  EXPECT_LT(seconds, 2 * SetupDlgTuning().closeDeadlineMs / 1000.0);
  EXPECT_EQ(installer.Downloads(), std::vector<std::string>{}) << installer.Log();
  const std::vector<std::string> statuses = installer.Statuses();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "donwload_cancel"), statuses.end())
      << ::testing::PrintToString(statuses);
  EXPECT_NE(installer.Errors().find("the X display \"" + display + "\" went away"), std::string::npos)
      << installer.Errors();
  EXPECT_NE(installer.Log().find("The X display went away: the program ends as on a close"), std::string::npos)
      << installer.Log();
}

// A logout sends SIGTERM as the X server goes away: the two come at once, in either order, on
// the ready page. Every round the installer closes as on a close (the report says cancel) and
// ends by the signal or, the display's loss taken first, with 1; never by a crash. (It used to
// die of SIGSEGV in most rounds: libX11's exit() on the X thread freed what the close report's
// thread still used.)
// Whether the process ignores SIGPIPE, as its /proc status's SigIgn mask says.
bool IgnoresSigpipe(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigIgn:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGPIPE - 1)) & 1;
  }
  return false;
}

TEST(ProgramEntryRun, AnEndSignalAsTheDisplayGoesAwayEndsTheInstallerCleanly) {
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PrivateXServer server;
    if (!server.Ok()) return SkipForWantOf(server.Error());
    InstallerProcess installer;
    Watchdog watchdog(60, "the installer did not end after the signal and its display's loss");
    installer.Start(600000, /*onDisplay=*/true);
    ASSERT_GT(installer.Pid(), 0);
    ASSERT_TRUE(installer.WaitForLogLine("Install type")) << installer.Errors() << installer.Log();
    // Its writes to the server that ends meet a closed connection: they must fail, not end it
    // by SIGPIPE before it removes its part.
    if (round == 0) {
      EXPECT_TRUE(IgnoresSigpipe(installer.Pid()));
    }
    const pid_t first = round % 2 ? server.Pid() : installer.Pid();
    const pid_t second = round % 2 ? installer.Pid() : server.Pid();
    ASSERT_EQ(::kill(first, SIGTERM), 0);
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    const int status = installer.Wait();
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 1))
        << "wait status " << status << (WIFSIGNALED(status) ? std::string(" (") + strsignal(WTERMSIG(status)) + ")" : "")
        << "\n" << installer.Errors();
    const std::vector<std::string> statuses = installer.Statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "cancel"), statuses.end())
        << ::testing::PrintToString(statuses) << "\n" << installer.Log();
    if (HasFailure()) break;
  }
}

}  // namespace
