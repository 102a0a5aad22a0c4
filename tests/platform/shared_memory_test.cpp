/*
 * Tests the reading side of POSIX shared memory: a helper creates, sizes and fills an object the
 * way its owner would, and the view under test opens it by name, writes into it and reports which
 * step failed. Object names carry the process id so that parallel test runs do not collide. Each
 * object is unlinked when its helper goes out of scope.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// A shared-memory object of size bytes, as the reading process makes it; removed at the end.
class SharedObject {
 public:
  // O_EXCL makes creation fail if the name already exists, so a leftover object is reported
  // instead of reused. A size of zero skips the mapping and leaves Bytes() empty.
  SharedObject(const std::string& leaf, size_t size) : name_("/lumenix-test-" + leaf + "-" + std::to_string(getpid())) {
    const int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (fd < 0) return;
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    if (size) {
      void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      EXPECT_NE(data, MAP_FAILED);
      if (data != MAP_FAILED) {
        data_ = static_cast<char*>(data);
        size_ = size;
        // Filling with 'x' shows which bytes a later write changed and which it left alone.
        std::memset(data_, 'x', size_);
      }
    }
    close(fd);
  }
  ~SharedObject() {
    if (data_) munmap(data_, size_);
    shm_unlink(name_.c_str());
  }
  const std::string& name() const { return name_; }
  std::string Bytes() const { return data_ ? std::string(data_, size_) : std::string(); }

 private:
  std::string name_;
  char* data_ = nullptr;
  size_t size_ = 0;
};

bool Exists(const std::string& name) {
  // Opens read-only and without O_CREAT, so checking whether the object exists never creates it.
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

TEST(SharedMemoryView, WritesReachTheObjectsOwner) {
  SharedObject object("write", 16);
  platform::SharedMemoryView view;
  // The name as the command line gives it, without the leading slash.
  ASSERT_TRUE(view.Open(object.name().substr(1)));
  EXPECT_EQ(view.GetFailure(), platform::SharedMemoryView::Failure::kNone);
  EXPECT_EQ(view.GetSize(), 16u);
  ASSERT_TRUE(view.Write("pos:1000", 9));
  // The nine bytes written include the terminating NUL, and the remaining seven keep their fill.
  EXPECT_EQ(object.Bytes(), std::string("pos:1000\0xxxxxxx", 16));
  // A text longer than the object is cut at its end.
  ASSERT_TRUE(view.Write("0123456789abcdefXYZ", 20));
  EXPECT_EQ(object.Bytes(), "0123456789abcdef");
  view.Close();
  EXPECT_FALSE(view.IsOpen());
  EXPECT_FALSE(view.Write("pos:0", 6));
  EXPECT_EQ(object.Bytes(), "0123456789abcdef");
}

TEST(SharedMemoryView, FailuresNameTheirStepAndCreateNothing) {
  platform::SharedMemoryView view;
  const std::string missing = "/lumenix-test-missing-" + std::to_string(getpid());
  EXPECT_FALSE(view.Open(missing));
  EXPECT_EQ(view.GetFailure(), platform::SharedMemoryView::Failure::kOpen);
  EXPECT_EQ(view.GetError(), ENOENT);
  EXPECT_FALSE(Exists(missing));
  EXPECT_FALSE(view.Write("pos:0", 6));

  // An object of no size has nothing to map.
  SharedObject empty("empty", 0);
  // The open succeeds but mapping zero bytes fails, so the failure is reported at the map step
  // rather than at the open step.
  EXPECT_FALSE(view.Open(empty.name()));
  EXPECT_EQ(view.GetFailure(), platform::SharedMemoryView::Failure::kMap);
  EXPECT_NE(view.GetError(), 0);
  EXPECT_FALSE(view.IsOpen());
}

}  // namespace
