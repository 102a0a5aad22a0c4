#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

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
