#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
