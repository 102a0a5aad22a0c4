#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "tests/support/small_tmpfs.h"

namespace {

std::string ReadAll(const std::string& path);

class NativeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = platform::CreateUniqueTempFolder("", "nativefile-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { platform::DeleteTree(dir_); }
  std::string dir_;
};

// Writers at independent offsets share one sized file; reads at an offset stop at the end.
TEST_F(NativeFileTest, SizedFileTakesWritesAtAnyOffset) {
  const std::string path = dir_ + "/blocks.bin";
  platform::NativeFile file;
  ASSERT_TRUE(file.CreateSized(path, 10));
  EXPECT_GE(file.Descriptor(), 0);
  EXPECT_EQ(file.Size(), 10);
  EXPECT_EQ(file.WritePartAt("world", 5, 5), 5u);
  EXPECT_TRUE(file.WriteAt("hello", 5, 0));
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(buffer, sizeof(buffer), 3), 7);
  EXPECT_EQ(std::string(buffer, 7), "loworld");
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Close(), 0);  // nothing open any more
  EXPECT_EQ(file.Descriptor(), -1);

  // Creating it again truncates to the new size.
  ASSERT_TRUE(file.CreateSized(path, 0));
  EXPECT_EQ(file.Size(), 0);
}

// A link planted at the name is removed, never followed: what it points at stays as it was.
TEST_F(NativeFileTest, NewFilesReplaceALinkAtTheNameInsteadOfFollowingIt) {
  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(platform::ReplaceFileContents(victim, "precious", 0600, false));
  for (const bool stream : {false, true}) {
    SCOPED_TRACE(stream ? "stream" : "sized file");
    const std::string path = dir_ + (stream ? "/stream" : "/sized");
    ASSERT_TRUE(platform::CreateSymbolicLink(victim, path));
    if (stream) {
      std::FILE* f = platform::CreateStreamAnew(path);
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(std::fwrite("new", 1, 3, f), 3u);
      EXPECT_EQ(std::fclose(f), 0);
    } else {
      platform::NativeFile file;
      ASSERT_TRUE(file.CreateSized(path, 3));
      EXPECT_TRUE(file.WriteAt("new", 3, 0));
    }
    EXPECT_FALSE(platform::GetPathInfo(path).isLink);
    EXPECT_EQ(ReadAll(path), "new");
    EXPECT_EQ(ReadAll(victim), "precious");
  }
  // A folder at the name is not removed.
  ASSERT_TRUE(platform::MakeDirectory(dir_ + "/folder"));
  platform::NativeFile file;
  EXPECT_FALSE(file.CreateSized(dir_ + "/folder", 3));
  EXPECT_EQ(platform::CreateStreamAnew(dir_ + "/folder"), nullptr);
  EXPECT_TRUE(platform::IsDirectory(dir_ + "/folder"));
}

TEST_F(NativeFileTest, FailuresAreReported) {
  platform::NativeFile file;
  EXPECT_FALSE(file.CreateSized(dir_ + "/missing/x.bin", 4));
  EXPECT_EQ(file.LastError(), ENOENT);
  EXPECT_FALSE(file.IsOpen());

  const std::string path = dir_ + "/read-only.bin";
  ASSERT_TRUE(file.CreateSized(path, 4));
  ASSERT_TRUE(file.OpenRead(path));
  EXPECT_EQ(file.WritePartAt("abcd", 4, 0), 0u);  // a descriptor opened for reading
  EXPECT_EQ(file.LastError(), EBADF);
  EXPECT_FALSE(file.WriteAt("abcd", 4, 0));
}

// Range writers share one file; on a disk that fills up each of them learns why it stopped.
TEST_F(NativeFileTest, WritersOfOneFileOnAFullDiskEachSeeTheDiskFull) {
  SmallTmpfs disk(dir_, 2 * 1048576);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  platform::NativeFile file;
  constexpr int kWriters = 4;
  constexpr int64_t kShare = 2 * 1048576;  // each alone would fill the disk
  ASSERT_TRUE(file.CreateSized(disk.Path() + "/package.bin", kWriters * kShare));
  std::vector<std::thread> writers;
  std::vector<int64_t> stored(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      const std::string block(65536, static_cast<char>('a' + w));
      for (int64_t at = 0; at < kShare; at += static_cast<int64_t>(block.size())) {
        const size_t n = file.WritePartAt(block.data(), block.size(), static_cast<uint64_t>(w * kShare + at));
        stored[static_cast<size_t>(w)] += static_cast<int64_t>(n);
        if (n < block.size()) return;
      }
    });
  }
  for (std::thread& t : writers) t.join();
  int64_t total = 0;
  for (const int64_t n : stored) total += n;
  EXPECT_LE(total, 2 * 1048576);
  EXPECT_EQ(file.LastError(), ENOSPC);
  EXPECT_EQ(file.Close(), 0);
}

std::string ReadAll(const std::string& path) {
  std::string text;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

size_t EntryCount(const std::string& dir) {
  std::vector<platform::DirectoryEntry> entries;
  platform::ListDirectory(dir, &entries);
  return entries.size();
}

// The file gets exactly the mode asked for, whatever the creation mask; a link at the target is
// replaced; a failure leaves nothing behind.
TEST_F(NativeFileTest, ReplacingAFileWritesANewOneAndRenamesIt) {
  const std::string path = dir_ + "/values";
  const mode_t mask = ::umask(077);
  EXPECT_TRUE(platform::ReplaceFileContents(path, "one", 0755, false));
  ::umask(mask);
  EXPECT_EQ(platform::GetPathInfo(path).mode & 07777, 0755u);
  EXPECT_TRUE(platform::ReplaceFileContents(path, "two", 0600, true));
  EXPECT_EQ(ReadAll(path), "two");
  EXPECT_EQ(platform::GetPathInfo(path).mode & 07777, 0600u);

  const std::string victim = dir_ + "/victim";
  ASSERT_TRUE(platform::ReplaceFileContents(victim, "precious", 0600, false));
  ASSERT_TRUE(platform::DeleteFile(path));
  ASSERT_TRUE(platform::CreateSymbolicLink(victim, path));
  EXPECT_TRUE(platform::ReplaceFileContents(path, "three", 0600, false));
  EXPECT_FALSE(platform::GetPathInfo(path).isLink);
  EXPECT_EQ(ReadAll(victim), "precious");
  EXPECT_EQ(EntryCount(dir_), 2u);

  // A folder in the way of the rename: false, and the temporary file is gone again.
  ASSERT_TRUE(platform::MakeDirectory(dir_ + "/folder"));
  ASSERT_TRUE(platform::ReplaceFileContents(dir_ + "/folder/inside", "x", 0600, false));
  EXPECT_FALSE(platform::ReplaceFileContents(dir_ + "/folder", "y", 0600, false));
  EXPECT_EQ(EntryCount(dir_), 3u);
  EXPECT_FALSE(platform::ReplaceFileContents(dir_ + "/missing/file", "z", 0600, false));
}

// Where the file system lacks the no-replace flag, a file moves by hard link and unlink and a
// folder by claiming the name with an empty folder first; neither replaces a target.
TEST_F(NativeFileTest, RenamesWithoutTheKernelFlagNeverReplaceEither) {
  platform::SetRenameNoReplaceFlagUnsupported(true);
  const std::string file = dir_ + "/file", folder = dir_ + "/folder", taken = dir_ + "/taken";
  ASSERT_TRUE(platform::ReplaceFileContents(file, "mine", 0600, false));
  ASSERT_TRUE(platform::MakeDirectory(folder));
  ASSERT_TRUE(platform::ReplaceFileContents(folder + "/inside", "x", 0600, false));
  ASSERT_TRUE(platform::MakeDirectory(taken));
  int error = 0;
  EXPECT_FALSE(platform::RenameNoReplace(file, taken, &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_FALSE(platform::RenameNoReplace(folder, taken, &error));
  EXPECT_EQ(error, EEXIST);
  EXPECT_TRUE(platform::IsRegularFile(folder + "/inside"));
  EXPECT_TRUE(platform::RemoveEmptyDirectory(taken));  // still empty: nothing went into it

  EXPECT_TRUE(platform::RenameNoReplace(file, dir_ + "/file2", &error));
  EXPECT_EQ(ReadAll(dir_ + "/file2"), "mine");
  EXPECT_FALSE(platform::PathExists(file));
  EXPECT_TRUE(platform::RenameNoReplace(folder, dir_ + "/folder2", &error));
  EXPECT_TRUE(platform::IsRegularFile(dir_ + "/folder2/inside"));
  EXPECT_FALSE(platform::PathExists(folder));
  EXPECT_FALSE(platform::RenameNoReplace(file, dir_ + "/file3", &error));
  EXPECT_EQ(error, ENOENT);
  platform::SetRenameNoReplaceFlagUnsupported(false);
}

TEST_F(NativeFileTest, RenamesNeverReplaceAndStreamsRefuseLinks) {
  const std::string from = dir_ + "/from", to = dir_ + "/to";
  ASSERT_TRUE(platform::ReplaceFileContents(from, "mine", 0600, false));
  // Whatever is at the target stays: a file, an empty folder (which rename itself would
  // replace), a dangling link.
  for (int kind = 0; kind < 3; ++kind) {
    const bool made = kind == 0   ? platform::ReplaceFileContents(to, "theirs", 0600, false)
                      : kind == 1 ? platform::MakeDirectory(to)
                                  : platform::CreateSymbolicLink(dir_ + "/nowhere", to);
    ASSERT_TRUE(made) << kind;
    int error = 0;
    EXPECT_FALSE(platform::RenameNoReplace(from, to, &error)) << kind;
    EXPECT_EQ(error, EEXIST) << kind;
    EXPECT_EQ(ReadAll(from), "mine");
    EXPECT_TRUE(kind == 1 ? platform::RemoveEmptyDirectory(to) : platform::DeleteFile(to));
  }
  EXPECT_TRUE(platform::RenameNoReplace(from, to, nullptr));
  EXPECT_EQ(ReadAll(to), "mine");
  int error = 0;
  EXPECT_FALSE(platform::RenameNoReplace(from, dir_ + "/other", &error));
  EXPECT_EQ(error, ENOENT);

  ASSERT_TRUE(platform::CreateSymbolicLink(to, from));
  errno = 0;
  EXPECT_EQ(platform::OpenStreamNoFollow(from, "a"), nullptr);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(platform::OpenStreamNoFollow(from, "r"), nullptr);
  EXPECT_EQ(platform::OpenStreamNoFollow(to, "rw"), nullptr);  // not a mode
  std::FILE* f = platform::OpenStreamNoFollow(to, "at");
  ASSERT_NE(f, nullptr);
  std::fputs(" and more", f);
  std::fclose(f);
  EXPECT_EQ(ReadAll(to), "mine and more");
}

// The copy gives the same bytes through the kernel and through reads and writes: from an
// offset of the source, appended at the destination's position, with pieces of any size.
TEST_F(NativeFileTest, CopyFromGivesTheSameBytesInTheKernelAndByReadsAndWrites) {
  std::string bytes(3 * 65536 + 123, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  platform::NativeFile source;
  ASSERT_TRUE(source.CreateSized(dir_ + "/source", 0));
  ASSERT_TRUE(source.Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(source.OpenRead(dir_ + "/source"));
  for (bool inKernel : {true, false}) {
    for (size_t piece : {size_t{7}, size_t{65536}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(inKernel ? "kernel" : "reads and writes") + ", pieces of " + std::to_string(piece));
      std::vector<char> buffer(piece);
      platform::NativeFile target;
      ASSERT_TRUE(target.CreateNoFollow(dir_ + "/target", 0600));
      ASSERT_TRUE(target.Write("head", 4));
      ASSERT_TRUE(target.CopyFrom(source, 1000, bytes.size() - 1000, buffer.data(), piece, inKernel));
      ASSERT_TRUE(target.CopyFrom(source, 0, 5, buffer.data(), piece, inKernel));
      EXPECT_EQ(target.Close(), 0);
      std::string copied(bytes.size() + 4 - 1000 + 5, '\0');
      platform::NativeFile check;
      ASSERT_TRUE(check.OpenRead(dir_ + "/target"));
      EXPECT_EQ(check.ReadAt(copied.data(), copied.size() + 1, 0), static_cast<int64_t>(copied.size()));
      EXPECT_TRUE(copied == "head" + bytes.substr(1000) + bytes.substr(0, 5));

      if (inKernel) {
        // Within one file system the kernel copies alone: no buffer is needed.
        ASSERT_TRUE(target.CreateNoFollow(dir_ + "/target", 0600));
        EXPECT_TRUE(target.CopyFrom(source, 0, bytes.size(), nullptr, 0, true));
        EXPECT_EQ(target.Size(), static_cast<int64_t>(bytes.size()));
      }
      // A source that ends early: false, with neither side's error set.
      ASSERT_TRUE(target.CreateNoFollow(dir_ + "/target", 0600));
      EXPECT_FALSE(target.CopyFrom(source, bytes.size() - 10, 11, buffer.data(), piece, inKernel));
      EXPECT_EQ(target.LastError(), 0);
      EXPECT_EQ(source.LastError(), 0);
      // A destination that cannot be written: its own error.
      ASSERT_TRUE(target.OpenRead(dir_ + "/source"));
      EXPECT_FALSE(target.CopyFrom(source, 0, 100, buffer.data(), piece, inKernel));
      EXPECT_EQ(target.LastError(), EBADF);
    }
  }
}

// Between two file systems (a temporary folder in memory, the package on disk) the kernel
// still copies alone: no buffer is needed.
TEST_F(NativeFileTest, CopyFromCopiesInTheKernelBetweenFileSystems) {
  struct stat here {}, shm {};
  if (::stat(dir_.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  const std::string other = platform::CreateUniqueTempFolder("/dev/shm", "nativefile-");
  ASSERT_FALSE(other.empty());
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  platform::NativeFile source, target;
  ASSERT_TRUE(source.CreateSized(dir_ + "/source", 0));
  ASSERT_TRUE(source.Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(source.OpenRead(dir_ + "/source"));
  ASSERT_TRUE(target.CreateNoFollow(other + "/target", 0600));
  ASSERT_TRUE(target.Write("head", 4));
  EXPECT_TRUE(target.CopyFrom(source, 100, bytes.size() - 100, nullptr, 0, true));
  EXPECT_EQ(target.Close(), 0);
  std::string copied(bytes.size(), '\0');
  platform::NativeFile check;
  ASSERT_TRUE(check.OpenRead(other + "/target"));
  copied.resize(static_cast<size_t>(std::max<int64_t>(0, check.ReadAt(copied.data(), copied.size(), 0))));
  EXPECT_TRUE(copied == "head" + bytes.substr(100));
  platform::DeleteTree(other);
}

// Below a trusted folder (itself a link here, as a user's may be) no link is followed: the file
// is made in real folders, a link on the way makes way for one, and what it pointed at stays.
TEST_F(NativeFileTest, FilesBelowATrustedFolderNeverGoThroughALinkOnTheWay) {
  const std::string real = dir_ + "/real-root";
  const std::string root = dir_ + "/root";
  const std::string outside = dir_ + "/outside";
  ASSERT_TRUE(platform::MakeDirectory(real));
  ASSERT_TRUE(platform::CreateSymbolicLink(real, root));
  const struct {
    const char* name;
    const char* linkAt;  // below root, pointing outside; nullptr: none
    const char* fileAt;  // a file of the user's below root; nullptr: none
    std::string path;    // below root unless it says otherwise
    int error;           // 0: made
  } cases[] = {
      {"missing folders are made", nullptr, nullptr, root + "/a/b/p.exe", 0},
      {"a link at the first level", "a", nullptr, root + "/a/b/p.exe", 0},
      {"a link at the second level", "a/b", nullptr, root + "/a/b/p.exe", 0},
      {"a file where a folder belongs stays", nullptr, "a", root + "/a/b/p.exe", ENOTDIR},
      {"a climb out of root", nullptr, nullptr, root + "/a/../../p.exe", EINVAL},
      {"a path outside root", nullptr, nullptr, dir_ + "/p.exe", EINVAL},
      {"root itself", nullptr, nullptr, root, EINVAL},
  };
  enum Call { kSized, kStream, kFolders };
  for (const auto& c : cases) {
    for (const Call call : {kSized, kStream, kFolders}) {
      SCOPED_TRACE(std::string(c.name) + (call == kSized ? ", sized file" : call == kStream ? ", stream" : ", folders"));
      platform::DeleteTree(real);
      platform::DeleteTree(outside);
      ASSERT_TRUE(platform::MakeDirectory(real));
      ASSERT_TRUE(platform::MakeDirectory(outside));
      if (c.linkAt) {
        const std::string at = root + "/" + c.linkAt;
        ASSERT_TRUE(platform::MakeDirectory(at.substr(0, at.rfind('/'))));
        ASSERT_TRUE(platform::CreateSymbolicLink(outside, at));
      }
      if (c.fileAt) {
        ASSERT_TRUE(platform::ReplaceFileContents(root + "/" + c.fileAt, "mine", 0644, false));
      }
      errno = 0;
      bool made = false;
      int error = 0;
      if (call == kSized) {
        platform::NativeFile file;
        made = file.CreateSizedBelow(root, c.path, 3);
        error = file.LastError();
      } else if (call == kStream) {
        std::FILE* stream = platform::CreateStreamAnewBelow(root, c.path);
        error = errno;
        made = stream != nullptr;
        if (stream) std::fclose(stream);
      } else {
        made = platform::MakeFoldersBelow(root, c.path);
        error = errno;
      }
      EXPECT_EQ(made ? 0 : error, c.error);
      EXPECT_EQ(EntryCount(outside), 0u);
      EXPECT_TRUE(!c.fileAt || ReadAll(root + "/" + c.fileAt) == "mine");
      if (!made) continue;
      EXPECT_TRUE(platform::IsDirectory(real + "/a"));
      EXPECT_TRUE(platform::IsDirectory(real + "/a/b"));
      const platform::PathInfo info = platform::GetPathInfo(real + "/a/b/p.exe");
      EXPECT_EQ(info.isRegular, call != kFolders);
      EXPECT_EQ(info.isDirectory, call == kFolders);
    }
  }

  // Reading below root: a link on the way, or at the name, is not followed either.
  platform::DeleteTree(real);
  ASSERT_TRUE(platform::MakeDirectory(real));
  ASSERT_TRUE(platform::ReplaceFileContents(outside + "/p.exe", "there", 0644, false));
  ASSERT_TRUE(platform::MakeDirectory(real + "/c"));
  ASSERT_TRUE(platform::ReplaceFileContents(real + "/c/p.exe", "here", 0644, false));
  ASSERT_TRUE(platform::CreateSymbolicLink(outside, real + "/a"));
  ASSERT_TRUE(platform::CreateSymbolicLink(outside + "/p.exe", real + "/c/q.exe"));
  platform::NativeFile file;
  EXPECT_FALSE(file.OpenReadBelow(root, root + "/a/p.exe"));
  EXPECT_FALSE(file.OpenReadBelow(root, root + "/c/q.exe"));
  EXPECT_FALSE(file.OpenReadBelow(root, root + "/b/p.exe"));
  EXPECT_EQ(file.LastError(), ENOENT);
  ASSERT_TRUE(file.OpenReadBelow(root, root + "/c/p.exe"));
  char buffer[8] = {};
  EXPECT_EQ(file.ReadAt(buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "here");
  EXPECT_FALSE(platform::PathExists(real + "/b"));  // reading makes nothing
}

// Only a folder, or a link that leads to one, is a folder when links are followed.
TEST_F(NativeFileTest, FolderTestsWithAndWithoutFollowingLinks) {
  ASSERT_TRUE(platform::MakeDirectory(dir_ + "/real"));
  platform::NativeFile file;
  ASSERT_TRUE(file.CreateSized(dir_ + "/file", 1));
  ASSERT_TRUE(platform::CreateSymbolicLink(dir_ + "/real", dir_ + "/to-real"));
  ASSERT_TRUE(platform::CreateSymbolicLink("to-real", dir_ + "/to-link"));
  ASSERT_TRUE(platform::CreateSymbolicLink(dir_ + "/file", dir_ + "/to-file"));
  ASSERT_TRUE(platform::CreateSymbolicLink(dir_ + "/none", dir_ + "/dangling"));
  const struct {
    const char* name;
    bool folder;
    bool followed;
  } cases[] = {{"real", true, true},       {"to-real", false, true}, {"to-link", false, true}, {"file", false, false},
               {"to-file", false, false}, {"dangling", false, false}, {"none", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::IsDirectory(dir_ + "/" + c.name), c.folder);
    EXPECT_EQ(platform::IsDirectoryOrLinkToOne(dir_ + "/" + c.name), c.followed);
  }
  EXPECT_FALSE(platform::IsDirectoryOrLinkToOne(""));
}

}  // namespace
