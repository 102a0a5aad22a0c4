/*
 * Tests libutil's path string helpers and its file helpers for size, existence, writing,
 * positions, delayed move and delete. It also tests folder creation, search, copy and tree
 * deletion, the temp, documents and module folder lookups, disk space, and disc folder detection.
 * The last tests check that moves do not replace a target, including one created while the move
 * runs. Each test works inside a TempHome folder and uses POSIX calls such as mkfifo, symlink and
 * open with O_EXCL to build the cases. TMPDIR is set only around the temp-folder calls and then
 * unset.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/utility/char_text.h"
#include "foundation/utility/drives.h"
#include "foundation/utility/file_functions.h"
#include "foundation/utility/folder_functions.h"
#include "foundation/utility/path_functions.h"
#include "foundation/utility/utf8_files.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/support/temp_home.h"

namespace {

// GetPathDirectory writes the part up to and including the last separator and returns its length;
// GetPathFileName writes the rest. When the path contains any "/", only "/" separates, so
// "a\\b/c\\d" splits after "a\\b/". A path with no separator has an empty directory.
TEST(UtilPaths, DirectoryFileNameAndSeparators) {
  struct Case {
    const char* path;
    size_t length;
    const char* directory;
    const char* fileName;
  } cases[] = {
      {"a\\b\\c", 4, "a\\b\\", "a\\b\\c"},
      {"a\\b/c\\d", 4, "a\\b/", "c\\d"},  // any "/" makes "/" the only separator
      {"/usr/lib/x.so", 9, "/usr/lib/", "x.so"},
      {"file", 0, "", "file"},
      {"dir/", 4, "dir/", ""},
  };
  for (const auto& c : cases) {
    char out[16];
    EXPECT_EQ(libutil::GetPathDirectory(c.path, out, sizeof(out)), c.length) << c.path;
    EXPECT_STREQ(out, c.directory) << c.path;
    EXPECT_EQ(libutil::GetPathFileName(c.path, out, sizeof(out)), std::strlen(c.fileName));
    EXPECT_STREQ(out, c.fileName) << c.path;
  }
  char small[4] = "xyz";
  // "abcd/" needs 5 characters plus a NUL, which does not fit in 4 bytes. The call still returns 5
  // but writes an empty string.
  EXPECT_EQ(libutil::GetPathDirectory("abcd/e", small, sizeof(small)), 5u);  // too long: only zero-filled
  EXPECT_STREQ(small, "");

  struct Abs {
    const char* path;
    bool absolute;
  } abs[] = {{"/x", true}, {"  /x", true}, {"x/y", false}, {"C:\\x", false}, {"\\\\server\\x", false}, {"", false}};
  // Leading spaces are skipped, and only a leading "/" makes a path absolute. Drive and UNC forms
  // count as relative.
  for (const auto& c : abs) EXPECT_EQ(libutil::IsAbsolutePathA(c.path), c.absolute) << c.path;

  std::string dir = "a";
  // A "/" is added unless the folder already ends in a separator, a backslash included. An empty
  // folder gives just the name.
  EXPECT_EQ(libutil::AppendPathStd(dir, "b"), "a/b");
  dir = "a\\";
  EXPECT_EQ(libutil::AppendPathStd(dir, "b"), "a\\b");
  dir = "";
  EXPECT_EQ(libutil::AppendPathStd(dir, "b"), "b");

  std::string back;
  // The return value is the number of slashes replaced: 2 for "a/b/c".
  EXPECT_EQ(libutil::ToBackslashesStd("a/b/c", &back), 2);
  EXPECT_EQ(back, "a\\b\\c");
  EXPECT_EQ(libutil::ToForwardSlashesAnsi(std::string("a\\b\\c")), "a/b/c");
  char inPlace[] = "x\\y";
  EXPECT_STREQ(libutil::ToForwardSlashesA(inPlace), "x/y");

  char name[260], ext[260];
  // The name runs up to the last dot of the final component, and the extension comes without its
  // dot. The dot in the folder "a.b" plays no part.
  libutil::SplitFileNameA("/a.b/c.tar.gz", name, ext);
  EXPECT_STREQ(name, "c.tar");
  EXPECT_STREQ(ext, "gz");
  libutil::SplitFileNameA("/a.b/c", name, ext);
  EXPECT_STREQ(name, "c");
  EXPECT_STREQ(ext, "");

  std::string last;
  const std::string p = "/media/disc/VIDEO_TS/";
  // A trailing separator is ignored. For "C:/" the only component is the drive, which gives "".
  libutil::GetLastPathComponent(p.data(), p.data() + p.size(), &last);
  EXPECT_EQ(last, "VIDEO_TS");
  const std::string drive = "C:/";
  libutil::GetLastPathComponent(drive.data(), drive.data() + drive.size(), &last);
  EXPECT_EQ(last, "");
}

TEST(UtilFiles, WriteSizesAndDelayedOperations) {
  TempHome home;
  const std::string file = home / "ten.bin";
  EXPECT_TRUE(libutil::WriteBufferToFile("0123456789", 10, file.c_str()));
  // Both size getters report the 10 bytes just written.
  EXPECT_EQ(libutil::GetFileSizeA(file.c_str()), 10u);
  EXPECT_EQ(libutil::GetFileSize64A(file.c_str()), 10u);
  EXPECT_TRUE(libutil::FileExists(file.c_str()));
  EXPECT_TRUE(libutil::CanOpenFileA(file.c_str()));
  EXPECT_EQ(libutil::GetFileSizeA((home / "none").c_str()), 0xFFFFFFFFu);
  // A missing file gives the 32-bit all-ones value, and the 64-bit getter gives ~0 for a folder.
  EXPECT_EQ(libutil::GetFileSize64A(home.path().c_str()), ~uint64_t{0});  // a folder is not a file
  EXPECT_FALSE(libutil::CanOpenFileA((home / "none").c_str()));
  ASSERT_EQ(0, mkfifo((home / "fifo").c_str(), 0600));
  EXPECT_EQ(libutil::GetFileSizeA((home / "fifo").c_str()), 0xFFFFFFFFu);  // returns, does not wait for a writer

  // A full disk on the final flush is a failure, not a success.
  EXPECT_FALSE(libutil::WriteBufferToFile("0123456789", 10, "/dev/full"));
  // The missing parent folders are not created, so the write fails.
  EXPECT_FALSE(libutil::WriteBufferToFile("x", 1, (home / "no/dir/f").c_str()));

  EXPECT_TRUE(libutil::IsFolder(home.path().c_str()));
  // A trailing slash is accepted. A one-character path and a null pointer both give false.
  EXPECT_TRUE(libutil::IsFolder((home.path() + "/").c_str()));
  EXPECT_FALSE(libutil::IsFolder(file.c_str()));
  EXPECT_FALSE(libutil::IsFolder("/"));  // one character
  EXPECT_FALSE(libutil::IsFolder(nullptr));

  // Positions through an open handle.
  const auto h = platform::OpenFileHandle(file, platform::kFileAccessRead, platform::kOpenExisting);
  ASSERT_NE(h, platform::kInvalidFileHandle);
  // After seeking to 7, both getters report 7. The 64-bit getter returns -1 for an invalid handle.
  EXPECT_TRUE(libutil::SetFilePointer64(h, 7));
  EXPECT_EQ(libutil::GetFilePointer64(h), 7);
  EXPECT_EQ(libutil::GetFilePointer32(h), 7u);
  platform::CloseFileHandle(h);
  EXPECT_EQ(libutil::GetFilePointer64(platform::kInvalidFileHandle), -1);

  const std::string moved = home / "moved.bin";
  // MoveFileDelayedA returns 0 on success and 1 when the source is missing or the target already
  // exists. DeleteFileDelayedA returns 1 for a missing file, but DeleteFileDelayedW returns 0 for
  // a missing path.
  EXPECT_EQ(libutil::MoveFileDelayedA(file.c_str(), moved.c_str()), 0);
  EXPECT_EQ(libutil::MoveFileDelayedA(file.c_str(), moved.c_str()), 1);  // nothing to move
  ASSERT_TRUE(libutil::WriteBufferToFile("x", 1, file.c_str()));
  EXPECT_EQ(libutil::MoveFileDelayedA(file.c_str(), moved.c_str()), 1);  // never replaces
  EXPECT_EQ(libutil::DeleteFileDelayedA(moved.c_str()), 0);
  EXPECT_EQ(libutil::DeleteFileDelayedA(moved.c_str()), 1);
  EXPECT_EQ(libutil::DeleteFileDelayedW(L"/nonexistent/lumenix-file"), 0);
  EXPECT_EQ(libutil::DeleteFileDelayedW(platform::FromNativePath(file).c_str()), 0);
  EXPECT_FALSE(libutil::FileExists(file.c_str()));

  char text[32] = "junk";
  // No version text can be read here, and both wininit helpers return false.
  EXPECT_FALSE(libutil::GetFileVersionText(moved.c_str(), text, sizeof(text)));
  EXPECT_FALSE(libutil::GetWininitPath(text, sizeof(text)));
  EXPECT_FALSE(libutil::ScheduleDeleteWininit(moved.c_str()));
}

TEST(UtilFolders, MakeCopyFindAndDelete) {
  TempHome home;
  // A 260-character name makes MakeDirsA return 0. Backslashes and "/" can be mixed. A final name
  // with no trailing separator is taken as a file name and is not created.
  EXPECT_EQ(libutil::MakeDirsA((home.path() + "/" + std::string(260, 'x')).c_str()), 0);
  EXPECT_EQ(libutil::MakeDirsA((home / "a\\b/c/").c_str()), 1);
  EXPECT_TRUE(platform::IsDirectory(home / "a/b/c"));
  EXPECT_EQ(libutil::MakeDirsA((home / "p/q/leaf").c_str()), 1);  // the last name is a file's
  EXPECT_TRUE(platform::IsDirectory(home / "p/q"));
  EXPECT_FALSE(platform::PathExists(home / "p/q/leaf"));
  EXPECT_TRUE(libutil::CreateFolderA((home / "a").c_str()));  // existing is fine

  // The tree holds folders but no files, so HasNoFilesA is true; one file at any depth makes it
  // false.
  EXPECT_TRUE(libutil::HasNoFilesA((home / "a/").c_str()));
  ASSERT_TRUE(WriteFileBytes(home / "a/one.txt", "1"));
  ASSERT_TRUE(WriteFileBytes(home / "a/b/two.txt", "22"));
  ASSERT_TRUE(WriteFileBytes(home / "a/b/c/three.log", "333"));
  EXPECT_FALSE(libutil::HasNoFilesA((home / "a/").c_str()));

  std::vector<std::string> found;
  // Without the flag, matches come back as bare names; with it, they come back as full paths. The
  // second call replaces the earlier result and does not descend into c, so three.log is missing
  // and "*.*" also matches the folder c.
  libutil::FindFilesA((home / "a/b/*.txt").c_str(), &found, false);
  EXPECT_EQ(found, std::vector<std::string>{"two.txt"});
  libutil::FindFilesA((home / "a/b/*.*").c_str(), &found, true);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{home / "a/b/c", home / "a/b/two.txt"}));

  ASSERT_TRUE(libutil::CreateFolderA((home / "copy").c_str()));
  // Without the flag the whole tree is copied, subfolders included. With it the call returns
  // false, yet the top-level file is still copied.
  EXPECT_TRUE(libutil::CopyFolderTreeA((home / "a/").c_str(), (home / "copy/").c_str(), false));
  EXPECT_EQ(ReadFileBytes(home / "copy/b/c/three.log"), "333");
  ASSERT_TRUE(libutil::CreateFolderA((home / "flat").c_str()));
  EXPECT_FALSE(libutil::CopyFolderTreeA((home / "a/").c_str(), (home / "flat/").c_str(), true));
  EXPECT_EQ(ReadFileBytes(home / "flat/one.txt"), "1");

  // A link inside the tree that points out of it: deletion removes the link, never the target.
  ASSERT_TRUE(libutil::CreateFolderA((home / "outside").c_str()));
  ASSERT_TRUE(WriteFileBytes(home / "outside/keep.txt", "keep"));
  ASSERT_EQ(0, symlink((home / "outside").c_str(), (home / "copy/b/link").c_str()));

  // Mode 1 removes files and links but keeps the folders. Mode 2 removes folders and fails while
  // files remain. Mode 0 removes everything. The link's target outside the tree survives in each
  // case.
  EXPECT_TRUE(libutil::DeleteFolderTreeA((home / "copy/").c_str(), 1));  // files only
  EXPECT_TRUE(platform::IsDirectory(home / "copy/b/c"));
  EXPECT_FALSE(platform::PathExists(home / "copy/b/c/three.log"));
  EXPECT_FALSE(platform::PathExists(home / "copy/b/link"));
  EXPECT_TRUE(libutil::DeleteFolderTreeA((home / "copy/").c_str(), 2));  // the now empty folders
  EXPECT_FALSE(platform::PathExists(home / "copy"));

  ASSERT_EQ(0, symlink((home / "outside").c_str(), (home / "a/b/link").c_str()));
  EXPECT_FALSE(libutil::DeleteFolderTreeA((home / "a/").c_str(), 2));  // files are still there
  EXPECT_TRUE(platform::PathExists(home / "a/b/two.txt"));
  EXPECT_TRUE(libutil::DeleteFolderTreeA((home / "a/").c_str(), 0));
  EXPECT_FALSE(platform::PathExists(home / "a"));
  EXPECT_EQ(ReadFileBytes(home / "outside/keep.txt"), "keep");
  // A folder that is already gone, or an empty path, gives false.
  EXPECT_FALSE(libutil::DeleteFolderTreeA((home / "a/").c_str(), 0));
  EXPECT_FALSE(libutil::DeleteFolderTreeA("", 0));
}

TEST(UtilFolders, TempDocumentsAndModulePaths) {
  TempHome home;
  // Each call creates a new, distinct folder directly under TMPDIR, and its path ends with "/".
  setenv("TMPDIR", home.path().c_str(), 1);
  std::string first, second;
  ASSERT_TRUE(libutil::CreateUniqueTempFolder(&first));
  ASSERT_TRUE(libutil::CreateUniqueTempFolder(&second));
  unsetenv("TMPDIR");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.compare(0, home.path().size() + 1, home.path() + "/"), 0) << first;
  EXPECT_EQ(first.back(), '/');
  EXPECT_TRUE(platform::IsDirectory(first));

  std::string docs;
  // The documents subfolder is resolved inside the temporary home and ends with "/".
  ASSERT_TRUE(libutil::GetDocumentsSubFolderA("Sub", &docs));
  EXPECT_EQ(docs, home / "Documents/Sub/");

  char exe[260], dir[260];
  // The module file path uses only "/" and begins with the module directory. A 4-byte buffer makes
  // the ANSI form fail and leaves it empty.
  ASSERT_TRUE(libutil::GetModuleFilePath(nullptr, exe, sizeof(exe)));
  ASSERT_TRUE(libutil::GetModuleDirectory(dir, sizeof(dir)));
  EXPECT_EQ(std::string(exe).find('\\'), std::string::npos);
  EXPECT_EQ(std::string(exe).compare(0, std::strlen(dir), dir), 0);
  EXPECT_TRUE(libutil::FileExists(exe));
  char tiny[4];
  EXPECT_FALSE(libutil::GetModuleFilePathA(tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
}

TEST(UtilDrives, VolumesAndDiscFolders) {
  TempHome home;
  // Both outputs start at 1, so the missing-path case shows that failure writes 0 to both.
  uint64_t freeBytes = 1, total = 1;
  EXPECT_TRUE(libutil::GetDiskSpaceA(home.path().c_str(), &freeBytes, &total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  EXPECT_FALSE(libutil::GetDiskSpaceA((home / "missing").c_str(), &freeBytes, &total));
  EXPECT_EQ(freeBytes, 0u);
  EXPECT_EQ(total, 0u);
  // With no optical drives, index 0 gives drive letter 0.
  EXPECT_EQ(libutil::GetCdDriveLetter(0), 0);
  EXPECT_FALSE(libutil::IsBluRayDisc('D'));

  ASSERT_TRUE(libutil::CreateFolderA((home / "dvd").c_str()));
  ASSERT_TRUE(libutil::CreateFolderA((home / "dvd/video_ts").c_str()));
  ASSERT_TRUE(libutil::CreateFolderA((home / "bd").c_str()));
  ASSERT_TRUE(libutil::CreateFolderA((home / "bd/BDMV").c_str()));
  // FindDiscFolder returns 0 for a DVD folder, 2 for a BDMV folder and -1 for neither, matching
  // names without regard to case. Without trim it appends the found subfolder and keeps any
  // trailing slash. With trim it strips a trailing disc subfolder and returns the parent. The last
  // argument receives the final name, and the path is unchanged on -1.
  struct Case {
    std::string path;
    bool trim;
    int kind;
    std::string after;
    const char* last;
  } cases[] = {
      {home / "dvd", false, 0, home / "dvd/video_ts", "video_ts"},
      {home / "dvd/", false, 0, home / "dvd/video_ts/", "video_ts"},
      {home / "dvd", true, 0, home / "dvd", "dvd"},
      {home / "dvd/VIDEO_TS/", true, 0, home / "dvd/", "dvd"},
      {home / "bd/bdmv", false, 2, home / "bd/bdmv", "bdmv"},
      {home / "bd", false, 2, home / "bd/BDMV", "BDMV"},
      {home.path(), false, -1, home.path(), ""},
  };
  for (auto& c : cases) {
    std::string path = c.path, last;
    EXPECT_EQ(libutil::FindDiscFolder(&path, c.trim, &last), c.kind) << c.path;
    EXPECT_EQ(path, c.after) << c.path;
    if (c.kind >= 0) {
      EXPECT_EQ(last, c.last) << c.path;
    }
  }
}

// A target that appears while a move runs is never replaced: in every round either the move
// or the other writer's exclusive creation wins, never both.
TEST(UtilFiles, MovesNeverReplaceATargetCreatedMeanwhile) {
  // In each of 500 rounds, both threads bump ready and spin until it reaches 2, so the move and
  // the O_EXCL creation start nearly together. created is read only after join, which orders the
  // thread's write before the check.
  TempHome home;
  const std::string from = home / "from", to = home / "to";
  int bothWon = 0;
  for (int round = 0; round < 500; ++round) {
    ASSERT_TRUE(libutil::WriteBufferToFile("mine", 4, from.c_str()));
    std::atomic<int> ready{0};
    bool created = false;
    std::thread other([&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        created = true;
        ::close(fd);
      }
    });
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    const bool moved = libutil::MoveFileUtf8(from.c_str(), to.c_str()) == 0;
    other.join();
    if (moved && created) ++bothWon;
    ::unlink(to.c_str());
    ::unlink(from.c_str());
  }
  EXPECT_EQ(bothWon, 0);
}

// Folders: an existing target, even an empty folder (which a plain rename would replace), stays.
TEST(UtilFiles, FolderMovesNeverReplace) {
  // An existing empty folder blocks the move, which returns 1 and leaves the source in place. Once
  // the folder is removed the move succeeds. A dangling link at the target blocks it again and
  // stays a link.
  TempHome home;
  const std::string from = home / "from", to = home / "to";
  ASSERT_TRUE(platform::MakeDirectory(from));
  ASSERT_TRUE(libutil::WriteBufferToFile("x", 1, (from + "/inside").c_str()));
  ASSERT_TRUE(platform::MakeDirectory(to));
  EXPECT_EQ(libutil::MoveFileUtf8(from.c_str(), to.c_str()), 1);
  EXPECT_TRUE(libutil::FileExists((from + "/inside").c_str()));
  ASSERT_TRUE(platform::RemoveEmptyDirectory(to));
  EXPECT_EQ(libutil::MoveFileUtf8(from.c_str(), to.c_str()), 0);
  EXPECT_TRUE(libutil::FileExists((to + "/inside").c_str()));
  // A link at the target counts as a target too, also a dangling one.
  ASSERT_TRUE(platform::CreateSymbolicLink(home / "nowhere", from));
  EXPECT_EQ(libutil::MoveFileUtf8(to.c_str(), from.c_str()), 1);
  EXPECT_TRUE(platform::GetPathInfo(from).isLink);
}

}  // namespace
