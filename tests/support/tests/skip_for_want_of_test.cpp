// A test that lacks a display skips; under CI (CI=true) the same want fails it. Checked on a
// child run of this program with DISPLAY unset, where the child test finds no display.
#include <stdio.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/skip_for_want_of.h"

// Last: Xlib's macros (None, Bool) would clash with the headers above.
#include <X11/Xlib.h>

namespace {

// The child's test, registered only in the child run, so that the suite's own runs neither
// list nor count it.
constexpr char kChild[] = "LUMENIX_SKIP_FOR_WANT_OF_CHILD";
class NeedsADisplay : public ::testing::Test {
  void TestBody() override {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return SkipForWantOf("no X display");
    XCloseDisplay(display);
  }
};
[[maybe_unused]] const bool childRegistered =
    std::getenv(kChild) && (::testing::RegisterTest("SkipForWantOfChild", "NeedsADisplay", nullptr, nullptr, __FILE__,
                                                    __LINE__, []() -> ::testing::Test* { return new NeedsADisplay; }),
                            true);

struct ChildRun {
  int status = -1;  // the exit code, or -1
  std::string output;
};

ChildRun RunChild(const std::string& ci) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command = "env -u DISPLAY -u CI " + std::string(kChild) + "=1 " +
                              (ci.empty() ? "" : "CI=" + ci + " ") + "'" + self +
                              "' --gtest_filter=SkipForWantOfChild.NeedsADisplay 2>&1";
  ChildRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

// The child's output as a message: with gtest's mark of a skip changed, which in the output of
// this test would make CTest take it as skipped.
std::string Shown(std::string output) {
  const std::string mark = "[  SKIPPED ]";
  for (size_t at = output.find(mark); at != std::string::npos; at = output.find(mark, at)) {
    output.replace(at, mark.size(), "[  skipped ]");
  }
  return "the child's output:\n" + output;
}

TEST(SkipForWantOfTest, SkipsOutsideCiAndFailsUnderIt) {
  const struct {
    const char* ci;  // empty: unset
    bool fails;
  } cases[] = {{"", false}, {"false", false}, {"true", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("CI=") + c.ci);
    const ChildRun run = RunChild(c.ci);
    EXPECT_NE(run.output.find("no X display"), std::string::npos) << Shown(run.output);
    if (c.fails) {
      EXPECT_EQ(run.status, 1) << Shown(run.output);
      EXPECT_NE(run.output.find("[  FAILED  ] SkipForWantOfChild.NeedsADisplay"), std::string::npos)
          << Shown(run.output);
      EXPECT_NE(run.output.find("under CI, CI=true"), std::string::npos) << Shown(run.output);
      // At the line that wanted the display.
      EXPECT_NE(run.output.find("skip_for_want_of_test.cpp:"), std::string::npos) << Shown(run.output);
    } else {
      EXPECT_EQ(run.status, 0) << Shown(run.output);
      EXPECT_NE(run.output.find("[  SKIPPED ] SkipForWantOfChild.NeedsADisplay"), std::string::npos)
          << Shown(run.output);
    }
  }
}

}  // namespace
