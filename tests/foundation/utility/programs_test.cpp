/*
 * Runs real system binaries through libutil's launchers and checks what each one reports. The
 * waiting variants pass the child's exit code out through a pointer and return true only when the
 * child ends by itself. A timeout kills the child and counts as a failure. When the program cannot
 * start, the out value is left as it was.
 */
#include "foundation/utility/programs.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_home.h"

namespace {

TEST(UtilPrograms, RunAndWaitGivesTheExitCode) {
  int code = -1;
  EXPECT_TRUE(libutil::RunProgramAndWaitA("/bin/sh", "-c \"exit 7\"", 1, 10000, &code));
  EXPECT_EQ(code, 7);
  code = -1;
  EXPECT_TRUE(libutil::RunProgramAndWaitUtf8("/bin/sh", "-c \"exit 0\"", 1, libutil::kWaitForever, &code));
  EXPECT_EQ(code, 0);
}

// A 100 ms limit against a 30 s sleep kills the child, so the call returns false and the code
// reads 128 + 9, the shell-style value for death by signal 9.
TEST(UtilPrograms, KilledAtTheTimeLimitIsAFailureNeverExitCodeZero) {
  int code = 0;
  EXPECT_FALSE(libutil::RunProgramAndWaitA("/bin/sleep", "30", 1, 100, &code));
  EXPECT_EQ(code, 128 + 9);
}

TEST(UtilPrograms, StartFailuresAndInvalidUtf8) {
  TempHome home;
  int code = 42;
  // The path lies inside a fresh temporary home and does not exist, so the start fails and code
  // keeps its earlier 42.
  EXPECT_FALSE(libutil::RunProgramAndWaitA((home / "missing").c_str(), "", 1, 1000, &code));
  EXPECT_EQ(code, 42);
  EXPECT_FALSE(libutil::RunProgramA((home / "missing").c_str(), "", 1));
  EXPECT_FALSE(libutil::RunProgramUtf8("/bin/true\xC0\x80", "", 1));
  EXPECT_FALSE(libutil::RunProgramAndWaitUtf8("/bin/sh\xED\xA0\x80", "", 1, 1000, &code));
  EXPECT_TRUE(libutil::RunProgramA("/bin/true", "", 1));
}

TEST(UtilPrograms, RunProgramStartsInTheProgramsFolder) {
  TempHome home;
  const std::string script = home / "where.sh";
  ASSERT_TRUE(WriteFileBytes(script, "#!/bin/sh\npwd > \"$1\"\n"));
  ASSERT_EQ(0, chmod(script.c_str(), 0755));
  ASSERT_TRUE(libutil::RunProgramA(script.c_str(), ("\"" + home / "b.txt" + "\"").c_str(), 1));
  // RunProgramA does not wait, so the test polls up to 500 times, 10 ms apart (5 s in all), until
  // the script has written its output.
  for (int i = 0; i < 500 && ReadFileBytes(home / "b.txt").empty(); ++i) usleep(10000);
  EXPECT_EQ(ReadFileBytes(home / "b.txt"), home.path() + "\n");
}

TEST(UtilPrograms, CommandOutputGoesToTheFile) {
  TempHome home;
  const std::string out = home / "out.txt";
  int code = -1;
  EXPECT_TRUE(libutil::RunCommandToFileA("/bin/sh", "-c \"echo hello; echo err >&2; exit 3\"", out.c_str(), 10000, &code));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(ReadFileBytes(out), "hello\nerr\n");
  EXPECT_FALSE(libutil::RunCommandToFileA("/bin/sleep", "30", out.c_str(), 100, &code));
  EXPECT_FALSE(libutil::RunCommandToFileA("/bin/true", "", (home / "no/such/dir/out").c_str(), 1000, &code));
}

}  // namespace
