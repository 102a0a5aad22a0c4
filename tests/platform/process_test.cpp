#include "platform/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/child_process.h"

namespace {

TEST(SplitCommandLine, WindowsRules) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {" --installmode --runapp", {"--installmode", "--runapp"}},
      {"/install  /add_plan", {"/install", "/add_plan"}},
      {"", {}},
      {" \t ", {}},
      {"\"C:\\Program Files\\x\" -a", {"C:\\Program Files\\x", "-a"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\\\\\\\"q", {"\\\"q"}},        // 2n+1 backslashes: n and a literal quote
      {"\\\\\"a b\"", {"\\a b"}},       // 2n backslashes: n and a grouping quote
      {"a\\\\b", {"a\\\\b"}},           // backslashes before no quote stay
      {"\"a \"\" b\"", {"a \" b"}},     // "" inside a group is a quote
      {"\"\" x \"\"", {"x"}},        // no empty arguments, even quoted ones
      {"\"open", {"open"}},             // an unclosed group ends with the text
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(platform::SplitCommandLine(line), expected) << line;
}

TEST(Processes, SnapshotFindsThisProcess) {
  const std::string self = platform::GetExecutablePath();
  ASSERT_FALSE(self.empty());
  bool found = false;
  for (const auto& process : platform::SnapshotProcesses()) {
    if (process.pid == static_cast<int>(::getpid())) {
      found = true;
      EXPECT_EQ(process.exePath, self);
      EXPECT_EQ(self.substr(self.rfind('/') + 1), process.exeName);
    }
  }
  EXPECT_TRUE(found);
  // A scope leaves out what lies outside it, this process among them.
  const std::string folder = self.substr(0, self.rfind('/') + 1);
  auto seesSelf = [] {
    for (const auto& process : platform::SnapshotProcesses()) {
      if (process.pid == static_cast<int>(::getpid())) return true;
    }
    return false;
  };
  platform::SetProcessSnapshotScope("/nonexistent/");
  EXPECT_FALSE(seesSelf());
  platform::SetProcessSnapshotScope(folder);
  EXPECT_TRUE(seesSelf());
  platform::SetProcessSnapshotScope("");
  platform::SetExecutablePathOverride("/opt/x/word_a_12.exe");
  EXPECT_EQ(platform::GetExecutablePath(), "/opt/x/word_a_12.exe");
  platform::SetExecutablePathOverride("");
  EXPECT_EQ(platform::GetExecutablePath(), self);
}

TEST(Processes, StartFailuresAreReported) {
  EXPECT_FALSE(platform::StartProcess("/nonexistent/program", {}, "", nullptr));
  EXPECT_FALSE(platform::StartProcess("", {}, "", nullptr));
  int pid = 0, code = -1;
  ASSERT_TRUE(platform::StartProcess("sh", {"-c", "exit 3"}, "/", &pid));  // found in PATH
  ASSERT_TRUE(platform::WaitForProcess(pid, 5000, &code));
  EXPECT_EQ(code, 3);
}

// The installer ignores SIGPIPE, so that a write to a connection whose other end went away
// fails instead of ending the process; the programs it starts still get the default, under
// which a shell pipeline's writer ends when its reader does.
TEST(Processes, BrokenPipesFailWritesHereAndStillEndTheProgramsStarted) {
  platform::IgnoreBrokenPipes();
  struct Restore {
    ~Restore() { ::signal(SIGPIPE, SIG_DFL); }
  } restore;
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  errno = 0;
  EXPECT_EQ(::write(ends[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(ends[1]);

  const std::vector<std::string> script = {"-c", "kill -PIPE $$; exit 0"};
  int pid = 0, code = -1;
  ASSERT_TRUE(platform::StartProcess("sh", script, "", &pid));
  ASSERT_TRUE(platform::WaitForProcess(pid, 10000, &code));
  EXPECT_EQ(code, 128 + SIGPIPE) << "StartProcess";
  platform::ChildStart start;  // with its output in a file: a start of its own
  start.argv = {"sh", script[0], script[1]};
  start.outputPath = testing::TempDir() + "sigpipe-child-output.txt";
  ASSERT_TRUE(platform::StartChild(start, &pid));
  code = -1;
  EXPECT_EQ(platform::WaitChild(pid, 10000, &code), platform::ChildWait::Exited);
  EXPECT_EQ(code, 128 + SIGPIPE) << "StartChild";
  std::remove(start.outputPath.c_str());
}

}  // namespace

#include "platform/net.h"
#include "platform/shell.h"

namespace {

TEST(NetAdapters, TheRealListLeavesLoopbackOut) {
  std::vector<platform::NetAdapter> adapters;
  ASSERT_TRUE(platform::GetNetAdapters(&adapters));
  for (const auto& adapter : adapters) {
    EXPECT_NE(adapter.name, "lo");
    EXPECT_NE(adapter.mac, (std::array<uint8_t, 6>{}));
  }
}

TEST(OpenUrl, TheInjectedOpenerRecords) {
  std::vector<std::string> opened;
  platform::SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  EXPECT_TRUE(platform::OpenUrl("http://127.0.0.1/thanks?a=1"));
  platform::SetUrlOpener(nullptr);
  EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1/thanks?a=1"});
  EXPECT_FALSE(platform::OpenUrl(""));
}

TEST(DesktopEntry, ExecQuoting) {
  EXPECT_EQ(platform::DesktopExecLine("/opt/a b/run", {"--x", "50%", "it's", "$HOME", "back\\slash", ""}),
            "\"/opt/a b/run\" --x 50%% \"it's\" \"\\$HOME\" \"back\\\\slash\" \"\"");
}

}  // namespace
