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
  void TearDown() override { platform::SetTickCountSource(nullptr); }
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
