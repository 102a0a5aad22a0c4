// Helpers of the zip tests: running the Info-ZIP tools and reading archive structures.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/codepage.h"
#include "platform/file.h"

namespace ziptest {

// A fresh temporary folder per test (its name starts with prefix), removed afterwards;
// Path and WPath name files inside it.
class ZipFolderTest : public ::testing::Test {
 protected:
  // Only the pointer is kept, so prefix must outlive the fixture; the derived fixtures pass string
  // literals.
  explicit ZipFolderTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    // An empty result means no folder was made; the fatal assertion then makes gtest skip the test
    // body.
    dir_ = platform::CreateUniqueTempFolder("", prefix_);
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { platform::DeleteTree(dir_); }
  // Joins with "/" only; name may hold subfolders, as in "src/sub".
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::wstring WPath(const std::string& name) const { return platform::FromNativePath(Path(name)); }

  std::string dir_;

 private:
  const char* prefix_;
};

struct CommandResult {
  int status;
  std::string output;
};

// Runs a program (found in PATH) with this argument vector, in folder when given, without a
// shell, so that paths with any characters pass as they are; its output and errors together.
inline CommandResult RunCommand(const std::vector<std::string>& args, const std::string& folder = "") {
  // status stays -1 when the argument list is empty, the pipe cannot be made, the spawn fails or
  // the program does not exit normally.
  CommandResult r{-1, {}};
  int fds[2];
  // O_CLOEXEC keeps the child from inheriting the pipe ends as they are; the dup2 actions give it
  // copies as descriptors 1 and 2, which stay open across exec.
  if (args.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // addchdir_np is a glibc extension that changes only the child's folder.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // posix_spawnp takes non-const char pointers, so the strings are copied and their buffers
  // passed, with argv ending in a null pointer.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The write end was closed just above, so read sees end of file once the child exits; a copy
  // kept open by the parent would make the loop wait forever.
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n;
    // Reading stops at end of file or at a real error; an interrupted read is retried.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
      if (n > 0) r.output.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fds[0]);
  // A failed spawn leaves no child to wait for.
  if (spawned != 0) return r;
  int status = 0;
  // waitpid is retried on EINTR; a child ended by a signal counts as -1.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Little-endian 16-bit read at byte at; the function does not check bounds, so at + 1 must lie
// inside b.
inline uint32_t Get16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
// Joins two 16-bit reads into one little-endian 32-bit value; at + 3 must lie inside b.
inline uint32_t Get32(const std::string& b, size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }

// One central directory record; extraLength is the length of its extra field, and localOffset
// points at the entry's local header.
struct CentralRecord {
  uint32_t versionMadeBy, flags, method, dosTime, dosDate, crc, compressed, uncompressed;
  uint32_t extraLength, externalAttributes, localOffset;
  std::string name;
};
struct LocalRecord {
  uint32_t flags, method, dosTime, dosDate, crc, compressed, uncompressed, extraLength;
  std::string name;
  std::string extra;
  size_t dataStart;
};
// ok is set only when the end record and every listed central record were read.
struct Archive {
  bool ok = false;
  uint32_t entries = 0, directorySize = 0, directoryOffset = 0;
  std::vector<CentralRecord> central;
};

// Reads the end record and the central directory; base is where offset 0 of the archive lies.
inline Archive ReadArchive(const std::string& bytes, size_t base = 0) {
  Archive a;
  if (bytes.size() < 22) return a;
  // The end record is looked for only in the last 22 bytes, that is, in an archive without a
  // trailing comment.
  size_t end = bytes.size() - 22;
  if (Get32(bytes, end) != 0x06054B50u) return a;
  a.entries = Get16(bytes, end + 10);
  a.directorySize = Get32(bytes, end + 12);
  a.directoryOffset = Get32(bytes, end + 16);
  // base is taken off the stored offset; with base = 0 the offset indexes bytes directly.
  size_t p = a.directoryOffset - base;
  for (uint32_t i = 0; i < a.entries; ++i) {
    // A record that would run past the end, or that lacks its signature, stops reading with ok
    // still false and keeps the records read so far.
    if (p + 46 > bytes.size() || Get32(bytes, p) != 0x02014B50u) return a;
    CentralRecord c;
    c.versionMadeBy = Get16(bytes, p + 4);
    c.flags = Get16(bytes, p + 8);
    c.method = Get16(bytes, p + 10);
    c.dosTime = Get16(bytes, p + 12);
    c.dosDate = Get16(bytes, p + 14);
    c.crc = Get32(bytes, p + 16);
    c.compressed = Get32(bytes, p + 20);
    c.uncompressed = Get32(bytes, p + 24);
    uint32_t nameLength = Get16(bytes, p + 28);
    c.extraLength = Get16(bytes, p + 30);
    c.externalAttributes = Get32(bytes, p + 38);
    c.localOffset = Get32(bytes, p + 42);
    c.name = bytes.substr(p + 46, nameLength);
    // The next record follows the 46 fixed bytes, the name, the extra field and the comment, whose
    // length sits at p + 32.
    p += 46 + nameLength + c.extraLength + Get16(bytes, p + 32);
    a.central.push_back(c);
  }
  a.ok = true;
  return a;
}

// A wrong signature gives a zeroed record, whose dataStart is 0.
inline LocalRecord ReadLocal(const std::string& bytes, size_t at) {
  LocalRecord l{};
  if (Get32(bytes, at) != 0x04034B50u) return l;
  l.flags = Get16(bytes, at + 6);
  l.method = Get16(bytes, at + 8);
  l.dosTime = Get16(bytes, at + 10);
  l.dosDate = Get16(bytes, at + 12);
  l.crc = Get32(bytes, at + 14);
  l.compressed = Get32(bytes, at + 18);
  l.uncompressed = Get32(bytes, at + 22);
  uint32_t nameLength = Get16(bytes, at + 26);
  l.extraLength = Get16(bytes, at + 28);
  l.name = bytes.substr(at + 30, nameLength);
  l.extra = bytes.substr(at + 30 + nameLength, l.extraLength);
  // The data follow the 30 fixed bytes, the name and the extra field.
  l.dataStart = at + 30 + nameLength + l.extraLength;
  return l;
}

// Appends v as two bytes, low byte first.
inline void Put16(std::string& b, uint32_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

struct RawEntry {
  std::string name;
  std::string data;
  // Date in the high half (year 45 after 1980, month 6, day 15), time in the low half (hour 12);
  // MakeStoredZip writes it as one 32-bit value, which puts time before date as the headers
  // expect.
  uint32_t dosStamp = (45u << 9 | 6u << 5 | 15u) << 16 | (12u << 11);  // 2025-06-15 12:00:00
  uint32_t externalAttributes = 0x81A40000u;  // a Unix file, rw-r--r--
  uint32_t versionMadeBy = 0x031E;           // Unix
};

// A plain archive of stored entries without extra fields, names taken byte for byte.
inline std::string MakeStoredZip(const std::vector<RawEntry>& entries) {
  // Local headers and data go to out, and central records go to central, which is appended after
  // all entries, so each recorded offset is out's size when that header began.
  std::string out, central;
  for (const auto& e : entries) {
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                               static_cast<uInt>(e.data.size())));
    uint32_t offset = static_cast<uint32_t>(out.size());
    Put32(out, 0x04034B50u);
    // Version needed 10, no flags, method 0 (stored), so the compressed and uncompressed sizes are
    // both the data length.
    Put16(out, 10);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, e.dosStamp);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name + e.data;
    Put32(central, 0x02014B50u);
    Put16(central, e.versionMadeBy);
    Put16(central, 10);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.dosStamp);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put32(central, static_cast<uint32_t>(e.data.size()));
    Put16(central, static_cast<uint32_t>(e.name.size()));
    // Extra length, comment length, starting disk and internal attributes are all 0.
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put16(central, 0);
    Put32(central, e.externalAttributes);
    Put32(central, offset);
    central += e.name;
  }
  uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out += central;
  // End record: both disk numbers 0, the entry count twice, the directory's size and offset, and
  // an empty comment.
  Put32(out, 0x06054B50u);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

}  // namespace ziptest
