/*
 * Tests file and folder helpers inside a throwaway home folder. They cover JFile's table from
 * flags to mode strings and its open, read, write and seek calls, and folder creation through
 * links, past files in the way and with overlong names. They also cover how the documents,
 * downloads, app data and program files folders are found from XDG user-dirs and HOME, along with
 * path joining and tree deletion that never follows links. The rest covers recursive listing,
 * deleting entries by name and the debug switches read from an INI file in Documents. Each test
 * builds what it needs under its own TempHome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/debug_switch.h"
#include "foundation/folders.h"
#include "foundation/jfile.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/shell.h"
#include "tests/support/temp_home.h"

namespace {

// Turns a native narrow path into the wide form that the folder and JFile calls take.
std::wstring W(const std::string& s) { return platform::FromNativePath(s); }

// Known flag values map to mode strings; a value with no entry, such as 3 or 0x203, gives an empty
// string and not a guessed mode.
TEST(JFileTest, FlagTable) {
  const struct {
    int flags;
    const char* mode;
  } cases[] = {{259, "at"}, {513, "rb"}, {514, "wb"}, {1, "r"}, {2, "w"}, {3, ""}, {0x203, ""}};
  for (const auto& c : cases) EXPECT_STREQ(JFile::ModeFromFlags(c.flags), c.mode) << c.flags;
}

TEST(JFileTest, OpenReadWriteSeek) {
  TempHome home;
  JFile file;
  // After a failed open the object holds no file: the last error is -1, and Read and Tell both
  // return -1.
  EXPECT_FALSE(file.Open(W(home / "missing.bin").c_str(), JFile::kReadBinary));
  EXPECT_EQ(file.GetLastError(), -1);
  EXPECT_EQ(file.Read(nullptr, 1), -1);
  EXPECT_EQ(file.Tell(), -1);

  // Writing creates the missing parent folders.
  ASSERT_TRUE(file.Open(W(home / "a/b/data.bin").c_str(), JFile::kWriteBinary));
  EXPECT_EQ(file.Write("0123456789", 10), 10);
  file.Close();
  ASSERT_TRUE(file.Open(W(home / "a/b/data.bin").c_str(), JFile::kReadBinary));
  EXPECT_EQ(file.Seek(4, SEEK_SET), 0);
  EXPECT_EQ(file.GetSize(), 10);
  EXPECT_EQ(file.Tell(), 4);  // GetSize leaves the position
  // The zeroed buffer makes the bytes read a terminated string for EXPECT_STREQ; from offset 4 of
  // the 10 bytes, a 16-byte read returns the remaining 6.
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 16), 6);
  EXPECT_STREQ(buffer, "456789");
  file.Close();

  // Append opens succeed even though the log folder does not exist yet.
  ASSERT_TRUE(file.Open(W(home / "log/x.log").c_str(), JFile::kAppendText));
  file.Write("a\n", 2);
  file.Close();
  ASSERT_TRUE(file.Open(W(home / "log/x.log").c_str(), JFile::kAppendText));
  file.Write("b\n", 2);
  // The destructor closes what is still open (the bytes are flushed).
}

TEST(FoldersTest, MakeDirsAndParents) {
  TempHome home;
  // MakeDirs returns 1 on success, and a trailing separator is accepted.
  EXPECT_EQ(MakeDirs(W(home / "a/b/").c_str()), 1);
  EXPECT_TRUE(platform::IsDirectory(home / "a/b"));
  EXPECT_EQ(MakeDirs(W(home / "c\\d").c_str()), 1);  // both separators are accepted
  EXPECT_TRUE(platform::IsDirectory(home / "c/d"));
  EXPECT_EQ(MakeParentDirs(W(home / "p/q/f").c_str()), 1);
  EXPECT_TRUE(platform::IsDirectory(home / "p/q"));
  EXPECT_FALSE(platform::PathExists(home / "p/q/f"));

  // A single name of 261 characters makes MakeDirs return 0.
  const std::string tooLong = home / std::string(261, 'x');
  EXPECT_EQ(MakeDirs(W(tooLong).c_str()), 0);
  // A file in the way: the final folder cannot exist afterwards.
  ASSERT_TRUE(WriteFileBytes(home / "file", "x"));
  EXPECT_EQ(MakeDirs(W(home / "file/sub").c_str()), 0);
  // A link to a folder is that folder (program files reached through a link, say).
  ASSERT_TRUE(platform::CreateSymbolicLink(home / "a", home / "linked"));
  EXPECT_EQ(MakeDirs(W(home / "linked").c_str()), 1);
  // A folder made under the link ends up in the link's target, a/new.
  EXPECT_EQ(MakeDirs(W(home / "linked/new").c_str()), 1);
  EXPECT_TRUE(platform::IsDirectory(home / "a/new"));
}

TEST(FoldersTest, KnownFoldersFromUserDirs) {
  TempHome home;
  platform::MakeDirectory(home / ".config");
  // Documents is set to $HOME/Dokumente and Desktop to $HOME itself; the checks below expect $HOME
  // to be expanded, backslashes in the sub-path to become slashes, and the folders to be made when
  // the last argument is true.
  ASSERT_TRUE(WriteFileBytes(home / ".config/user-dirs.dirs",
                             "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_DESKTOP_DIR=\"$HOME\"\n"));
  EXPECT_EQ(GetDocumentsPath(L"Tarvex\\Lumenix\\Log\\", L"install.log", true),
            W(home / "Dokumente/Tarvex/Lumenix/Log/install.log"));
  EXPECT_TRUE(platform::IsDirectory(home / "Dokumente/Tarvex/Lumenix/Log"));
  // Downloads has no entry in the file, so it resolves to ~/Downloads.
  EXPECT_EQ(GetDownloadsPath(L"Tarvex\\Lumenix", L"p.exe", false), W(home / "Downloads/Tarvex/Lumenix/p.exe"));
  EXPECT_EQ(platform::GetKnownFolderPath(platform::KnownFolder::Desktop), home / "Desktop");  // never HOME itself

  // Documents equal to HOME falls back to ~/Documents.
  setenv("XDG_DOCUMENTS_DIR", home.path().c_str(), 1);
  EXPECT_EQ(GetDocumentsPath(L"", nullptr, false), W(home / "Documents"));

  wchar_t buffer[kMaxPath];
  ASSERT_EQ(GetAppDataFolder(buffer), 1);
  EXPECT_EQ(std::wstring(buffer), W(home / ".config"));
  ASSERT_TRUE(GetProgramFilesPath(buffer, L"Tarvex\\Lumenix", false, true));
  // Root gets a folder under /opt; any other user gets one under .local/opt in the home folder.
  EXPECT_EQ(std::wstring(buffer), getuid() == 0 ? L"/opt/Tarvex/Lumenix" : W(home / ".local/opt/Tarvex/Lumenix"));
  EXPECT_FALSE(GetProgramFilesPath(buffer, std::wstring(300, L'x').c_str(), false, true));

  // Without HOME there is no Documents folder: nothing, and no fallback.
  unsetenv("HOME");
  // Returns 0 and leaves an empty string in the buffer, so a caller never reads a leftover path.
  EXPECT_EQ(GetDocumentsFolder(buffer), 0);
  EXPECT_EQ(buffer[0], L'\0');
  EXPECT_EQ(GetDocumentsPath(L"x", L"install.log", true), L"");
}

// Downloads may be a user's link and is followed; the folders made below it never go through
// a link planted among them.
TEST(FoldersTest, DownloadsChainIsMadeWithoutFollowingALinkBelowDownloads) {
  TempHome home;
  ASSERT_TRUE(platform::MakeDirectory(home / "on-another-disk"));
  ASSERT_TRUE(platform::MakeDirectory(home / "elsewhere"));
  ASSERT_TRUE(platform::CreateSymbolicLink(home / "on-another-disk", home / "Downloads"));
  ASSERT_TRUE(platform::CreateSymbolicLink(home / "elsewhere", home / "on-another-disk/Tarvex"));
  // Downloads links to on-another-disk and is followed, but Tarvex inside it links to elsewhere;
  // elsewhere stays empty, so no folder was made through that planted link.
  EXPECT_EQ(GetDownloadsPath(L"Tarvex\\Lumenix", L"p.exe", true), W(home / "Downloads/Tarvex/Lumenix/p.exe"));
  EXPECT_TRUE(platform::IsDirectory(home / "on-another-disk/Tarvex/Lumenix"));
  std::vector<platform::DirectoryEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(home / "elsewhere", &entries));
  EXPECT_TRUE(entries.empty());
}

// A doubled separator at the join collapses to one, backslashes become slashes, and an empty part
// adds nothing.
TEST(FoldersTest, JoinPath) {
  EXPECT_EQ(JoinPath(L"/a/b", L"c"), L"/a/b/c");
  EXPECT_EQ(JoinPath(L"/a/b/", L"\\c\\d"), L"/a/b/c/d");
  EXPECT_EQ(JoinPath(L"/", L"c"), L"/c");
  EXPECT_EQ(JoinPath(L"", L"c"), L"c");
  EXPECT_EQ(JoinPath(L"/a", L""), L"/a");
  // 300 characters, one separator and "b" make 302.
  EXPECT_EQ(JoinPath(std::wstring(300, L'a'), L"b").size(), 302u);  // no fixed buffer to overflow
  EXPECT_EQ(JoinPathA("/a", "b"), "/a/b");
}

TEST(FoldersTest, DeleteTreeNeverFollowsLinksOut) {
  TempHome home;
  MakeDirs(W(home / "outside/keep").c_str());
  ASSERT_TRUE(WriteFileBytes(home / "outside/keep/file", "x"));
  MakeDirs(W(home / "tree/sub").c_str());
  ASSERT_TRUE(WriteFileBytes(home / "tree/sub/f", "x"));
  // The tree holds one link to a folder outside it and one to a file outside it; deleting the tree
  // must remove only the links and leave outside/keep/file holding "x".
  ASSERT_EQ(symlink((home / "outside").c_str(), (home / "tree/link").c_str()), 0);
  ASSERT_EQ(symlink((home / "outside/keep/file").c_str(), (home / "tree/sub/filelink").c_str()), 0);

  EXPECT_TRUE(DeleteFolderTree(W(home / "tree")));
  EXPECT_FALSE(platform::PathExists(home / "tree"));
  EXPECT_EQ(ReadFileBytes(home / "outside/keep/file"), "x");
  // Deleting the tree again, now that it is gone, returns false.
  EXPECT_FALSE(DeleteFolderTree(W(home / "tree")));
  // A link to a folder given as the tree itself is not followed either.
  ASSERT_EQ(symlink((home / "outside").c_str(), (home / "alias").c_str()), 0);
  EXPECT_FALSE(DeleteFolderTree(W(home / "alias")));
  EXPECT_TRUE(platform::PathExists(home / "outside/keep/file"));
}

TEST(FoldersTest, ListingAndMatching) {
  TempHome home;
  MakeDirs(W(home / "inst/d").c_str());
  WriteFileBytes(home / "inst/d/y", "y");
  WriteFileBytes(home / "inst/x", "x");
  // With true the listing recurses: d/y, d and x make three entries, while false gives only d and
  // x.
  auto entries = ListFolderEntries(W(home / "inst"), true);
  // d's entries come before d itself; the order of d and x is the file system's.
  const auto dy = std::find(entries.begin(), entries.end(), L"d/y");
  const auto d = std::find(entries.begin(), entries.end(), L"d");
  ASSERT_NE(dy, entries.end());
  ASSERT_NE(d, entries.end());
  // The child comes right before its folder, so removing entries in list order empties each folder
  // before it is reached.
  EXPECT_EQ(dy + 1, d);
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(ListFolderEntries(W(home / "inst"), false).size(), 2u);

  std::vector<std::wstring> files;
  // Only files are collected, y and x, and not the folder d.
  ListFilesRecursive((W(home / "inst") + L"/").c_str(), &files);
  EXPECT_EQ(files.size(), 2u);

  WriteFileBytes(home / "inst/old-cache", "");
  MakeDirs(W(home / "inst/old-dir/z").c_str());
  // Both the file and the non-empty folder whose names match "old" are removed, which leaves d and
  // x.
  DeleteMatchingEntries(W(home.path()).c_str(), L"inst", L"old");
  EXPECT_EQ(ListFolderEntries(W(home / "inst"), false).size(), 2u);

  EXPECT_GT(GetDiskFreeMegabytes(W(home / "not/yet/made")), 0u);  // measured on the nearest existing folder
}

// Before the INI file exists a switch reads false. After that, only the value 1 turns a switch on:
// 2 does not, a key from another section does not count for root, and spaces around the equals
// sign are accepted.
TEST(DebugSwitchTest, OnlyOneIsOn) {
  TempHome home;
  EXPECT_FALSE(ReadDebugSwitch(L"root", L"setup_test_mode"));
  MakeDirs(W(home / "Documents").c_str());
  WriteFileBytes(home / "Documents/TarvexDebugConfig.ini",
                 "[root]\nsetup_test_mode=1\nshow_info_view=2\ntest_token_from_cookies = 1\n[other]\nx=1\n");
  EXPECT_TRUE(ReadDebugSwitch(L"root", L"setup_test_mode"));
  EXPECT_FALSE(ReadDebugSwitch(L"root", L"show_info_view"));
  EXPECT_FALSE(ReadDebugSwitch(L"root", L"x"));
  EXPECT_TRUE(IsTestTokenFromCookies());
}

}  // namespace
