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
#include <thread>

#include "platform/file.h"
#include "platform/gui/canvas.h"
#include "platform/gui/window.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/product/setup_params.h"
#include "reporting/web_api_hosts.h"
#include "tests/setup/dialog/loopback_stats.h"
#include "tests/support/dropping_port.h"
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
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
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

}  // namespace
