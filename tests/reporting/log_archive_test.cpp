/*
 * Tests the log archive: its path is the log path with every ".log" turned into ".zip", in folder
 * names too. It holds the check log from the temporary folder, when that is a regular file,
 * followed by the install log. The check log is copied privately for the archive, and that copy is
 * removed afterwards.
 */
#include "reporting/log_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/reporting/web_fixtures.h"

TEST(LogArchive, PathReplacesEveryLogSuffix) {
  EXPECT_EQ(MakeLogArchivePath("/home/u/Documents/Tarvex/Lumenix/install.log"),
            "/home/u/Documents/Tarvex/Lumenix/install.zip");
  EXPECT_EQ(MakeLogArchivePath("/data/x.logs/app.log.d/install.log"), "/data/x.zips/app.zip.d/install.zip");
}

TEST(LogArchive, HoldsTheCheckLogThenTheInstallLog) {
  TempHome home;
  std::filesystem::create_directories(home / "tmp");
  // Points the temporary folder at home/tmp, which is where GetTempCheckLogPath looks for the
  // check log.
  TempDirScope tmp(home / "tmp");
  EXPECT_EQ(GetTempCheckLogPath(), home / "tmp/lxcheck.log");
  ASSERT_TRUE(WriteFileBytes(home / "install.log", "install lines\n"));
  // Without the check log only the install log goes in.
  EXPECT_EQ(WriteLogArchive(home / "install.log"), home / "install.zip");
  EXPECT_EQ(ReadZipFile(home / "install.zip"), (ZipEntries{{"install.log", "install lines\n"}}));

  ASSERT_TRUE(WriteFileBytes(home / "tmp/lxcheck.log", "check lines\n"));
  WriteLogArchive(home / "install.log");
  EXPECT_EQ(ReadZipFile(home / "install.zip"),
            (ZipEntries{{"lxcheck.log", "check lines\n"}, {"install.log", "install lines\n"}}));
  // The private copy of the check log is gone again.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(home / "tmp")) left.push_back(entry.path().filename());
  // Only the original check log may remain in the temporary folder; any other entry would be a
  // leftover private copy.
  EXPECT_EQ(left, std::vector<std::string>{"lxcheck.log"});
}

TEST(LogArchive, ACheckLogThatIsALinkOrNoFileIsLeftOut) {
  TempHome home;
  std::filesystem::create_directories(home / "tmp");
  TempDirScope tmp(home / "tmp");
  ASSERT_TRUE(WriteFileBytes(home / "install.log", "install lines\n"));
  ASSERT_TRUE(WriteFileBytes(home / "secret.txt", "not for upload"));
  // A link at the check log's name must not be followed, or the bytes of its target would end up
  // in the archive. A folder at that name is left out as well.
  std::filesystem::create_symlink(home / "secret.txt", home / "tmp/lxcheck.log");
  WriteLogArchive(home / "install.log");
  EXPECT_EQ(ReadZipFile(home / "install.zip"), (ZipEntries{{"install.log", "install lines\n"}}));

  std::filesystem::remove(home / "tmp/lxcheck.log");
  std::filesystem::create_directory(home / "tmp/lxcheck.log");
  WriteLogArchive(home / "install.log");
  EXPECT_EQ(ReadZipFile(home / "install.zip"), (ZipEntries{{"install.log", "install lines\n"}}));
}
