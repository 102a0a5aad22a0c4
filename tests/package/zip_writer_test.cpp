/*
 * Tests the zip writer's C-style functions and the JZip wrapper by writing archives to files,
 * descriptors, pipes and memory. It parses the bytes with ReadArchive and ReadLocal and reads them
 * back with unzip, zipinfo and minizip. The checks cover header layout and flags, which names are
 * stored rather than deflated, and encryption with data descriptors. They also cover offsets on
 * handles that do not start at 0, memory capacity, argument limits, DOS time conversion and 32-bit
 * size limits. Several tests feed pipes from a second thread so that neither end blocks.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "package/jzip.h"
#include "package/zip_writer.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/package/zip_test_util.h"
#include "tests/support/temp_home.h"

using namespace ziptest;

namespace {

class ZipWriterTest : public ZipFolderTest {
 protected:
  ZipWriterTest() : ZipFolderTest("zipw-") {}
  // Writes bytes into the test folder and returns the full path; a failed write is recorded
  // without stopping the test.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteFileBytes(Path(name), bytes));
    return Path(name);
  }
  // The content of one entry read back through minizip (unencrypted entries).
  static std::string MinizipRead(const std::string& archive, const std::string& entry) {
    // Each failure gives its own marker text, so a mismatch shows which step went wrong instead of
    // an empty string.
    unzFile uf = unzOpen64(archive.c_str());
    if (!uf) return "<no archive>";
    std::string out = "<no entry>";
    // The 1 asks for a case-sensitive name match.
    if (unzLocateFile(uf, entry.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(uf) == UNZ_OK) {
      out.clear();
      char buffer[8192];
      int n;
      while ((n = unzReadCurrentFile(uf, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
      // A negative read, or a failing close, where minizip checks the CRC, turns the result into
      // "<read error>".
      if (n < 0 || unzCloseCurrentFile(uf) != UNZ_OK) out = "<read error>";
    }
    unzClose(uf);
    return out;
  }
  // The number in each line depends on the seed and on the current length, so texts of different
  // seeds differ but stay compressible.
  static std::string Text(int seed, size_t size) {
    std::string s;
    while (s.size() < size) s += "line " + std::to_string(seed * 7919 + s.size() % 97) + " of the install log\n";
    s.resize(size);
    return s;
  }
};

TEST_F(ZipWriterTest, FileArchiveLayoutAndNames) {
  const std::string log = Text(1, 100000), check = Text(2, 3000);
  MakeFile("install.log", log);
  MakeFile("lxcheck.log", check);
  ZipApiHandle* zip = ZipCreateOnFile(WPath("logs.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_TRUE(IsZipWriterHandle(zip));
  EXPECT_EQ(ZipAddFromFile(zip, L"logs\\install.log", WPath("install.log").c_str()), 0u);
  EXPECT_EQ(ZipAddFromFile(zip, L"lxcheck.log", WPath("lxcheck.log").c_str()), 0u);
  const std::string small = "abc";
  // Names ending in ".zip", ".tgz" or ".z", in any case, are stored (method 0); the rest are
  // deflated (8), "c.zip.txt" included, since only the last extension counts.
  const struct {
    const wchar_t* name;
    uint32_t method;
  } names[] = {{L"a.ZIP", 0}, {L"b.Tgz", 0}, {L"c.zip.txt", 8}, {L"d.Z", 0}, {L"noext", 8}};
  for (const auto& n : names) EXPECT_EQ(ZipAddFromMemory(zip, n.name, small.data(), 3), 0u);
  // Eight entries in all: two files, five memory entries and one folder.
  EXPECT_EQ(ZipAddDirectory(zip, L"data"), 0u);
  EXPECT_EQ(ZipFinish(zip), 0u);

  const std::string bytes = ReadFileBytes(Path("logs.zip"));
  Archive a = ReadArchive(bytes);
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.entries, 8u);
  EXPECT_EQ(a.central[0].name, "logs/install.log");
  size_t localParts = 0;
  for (const auto& c : a.central) {
    SCOPED_TRACE(c.name);
    LocalRecord l = ReadLocal(bytes, c.localOffset);
    // localParts holds where the previous entry's data ended, which must be where this header
    // starts; the first starts at 0.
    EXPECT_EQ(c.localOffset, localParts);
    EXPECT_EQ(c.versionMadeBy, 0x0B17u);
    // The local "UT" field is 4 header bytes plus a flag byte and three 4-byte times, 17 in all;
    // the central copy keeps the flag byte and one time, 9 in all.
    EXPECT_EQ(c.extraLength, 9u);
    EXPECT_EQ(l.extraLength, 17u);
    EXPECT_EQ(l.extra.substr(0, 5), std::string("UT\x0D\x00\x07", 5));
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.flags, c.flags);
    EXPECT_EQ(l.crc, c.crc);  // final values, rewritten in place
    EXPECT_EQ(l.compressed, c.compressed);
    EXPECT_EQ(l.uncompressed, c.uncompressed);
    // No data descriptor: the next local header follows the data directly.
    localParts = l.dataStart + c.compressed;
  }
  EXPECT_EQ(a.directoryOffset, localParts);
  EXPECT_EQ(a.central[0].flags, 0x0002u);
  EXPECT_EQ(a.central[0].method, 8u);
  EXPECT_EQ(a.central[0].uncompressed, log.size());
  // The repetitive log must shrink below a quarter of its 100000 bytes.
  EXPECT_LT(a.central[0].compressed, log.size() / 4);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.central[2 + i].method, names[i].method) << a.central[2 + i].name;
    // Deflated entries carry flag 0x0002, and stored ones carry no flag.
    EXPECT_EQ(a.central[2 + i].flags, names[i].method == 8 ? 0x0002u : 0u);
    // The memory entries all get the same attributes, whatever their method.
    EXPECT_EQ(a.central[2 + i].externalAttributes, 0x80000000u);
  }
  const CentralRecord& folder = a.central[7];
  EXPECT_EQ(folder.name, "data/");
  EXPECT_EQ(folder.method, 0u);
  EXPECT_EQ(folder.uncompressed, 0u);
  EXPECT_EQ(folder.flags, 0u);
  EXPECT_EQ(folder.externalAttributes, 0x41C00010u);
  // A regular file: Unix mode 0x8000 | readable | writable, archive bit.
  EXPECT_EQ(a.central[0].externalAttributes, 0x81800020u);

  // unzip -t tests every entry, zipinfo lists the names and minizip reads the contents.
  CommandResult test = RunCommand({"unzip", "-t", Path("logs.zip")});
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_NE(test.output.find("No errors detected"), std::string::npos) << test.output;
  CommandResult info = RunCommand({"zipinfo", Path("logs.zip")});
  EXPECT_EQ(info.status, 0) << info.output;
  EXPECT_NE(info.output.find("logs/install.log"), std::string::npos);
  EXPECT_EQ(MinizipRead(Path("logs.zip"), "logs/install.log"), log);
  EXPECT_EQ(MinizipRead(Path("logs.zip"), "lxcheck.log"), check);
  EXPECT_EQ(MinizipRead(Path("logs.zip"), "a.ZIP"), small);
}

TEST_F(ZipWriterTest, EncryptedEntries) {
  const std::string log = Text(3, 50000);
  MakeFile("install.log", log);
  // The password holds a space and a two-byte UTF-8 character.
  const std::string password = "pa55 w\xC3\xB6rd";
  ZipApiHandle* zip = ZipCreateOnFile(WPath("secret.zip").c_str(), password.c_str());
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ZipAddFromFile(zip, L"install.log", WPath("install.log").c_str()), 0u);
  EXPECT_EQ(ZipAddFromMemory(zip, L"stored.gz", "0123456789", 10), 0u);
  EXPECT_EQ(ZipAddDirectory(zip, L"folder/"), 0u);
  EXPECT_EQ(ZipFinish(zip), 0u);

  const std::string bytes = ReadFileBytes(Path("secret.zip"));
  Archive a = ReadArchive(bytes);
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.entries, 3u);
  for (int i = 0; i < 2; ++i) {
    const CentralRecord& c = a.central[i];
    LocalRecord l = ReadLocal(bytes, c.localOffset);
    // 0x0009 sets the encryption bit and the data-descriptor bit; the real CRC and sizes follow
    // the data instead of being rewritten in the local header.
    EXPECT_EQ(c.flags, 0x0009u);
    EXPECT_EQ(l.flags, 0x0009u);
    EXPECT_EQ(l.crc, 0u);  // the local header keeps its first values
    size_t descriptor = l.dataStart + c.compressed;
    // The descriptor starts right after the compressed data: its signature, then the CRC, the
    // compressed size and the uncompressed size, each matching the central record.
    EXPECT_EQ(Get32(bytes, descriptor), 0x08074B50u);
    EXPECT_EQ(Get32(bytes, descriptor + 4), c.crc);
    EXPECT_EQ(Get32(bytes, descriptor + 8), c.compressed);
    EXPECT_EQ(Get32(bytes, descriptor + 12), c.uncompressed);
  }
  EXPECT_EQ(a.central[1].method, 0u);
  // The entry is stored, yet it is 12 bytes longer, because the encryption header precedes the
  // data.
  EXPECT_EQ(a.central[1].compressed, 10u + 12u);
  EXPECT_EQ(a.central[2].flags, 0u);  // folders are never encrypted

  const std::string archive = Path("secret.zip");
  CommandResult test = RunCommand({"unzip", "-P", password, "-t", archive});
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_EQ(RunCommand({"unzip", "-P", password, "-p", archive, "install.log"}).output, log);
  EXPECT_EQ(RunCommand({"unzip", "-P", password, "-p", archive, "stored.gz"}).output, "0123456789");
  // A wrong password must make unzip's test fail.
  EXPECT_NE(RunCommand({"unzip", "-P", "wrong", "-t", archive}).status, 0);
}

TEST_F(ZipWriterTest, NonSeekableOutputWritesDataDescriptors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string bytes;
  // The reader thread drains the pipe while the writer fills it; without it, the writer would
  // block once the pipe buffer is full.
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
  });
  const std::string log = Text(4, 40000);
  ZipApiHandle* zip = ZipCreateOnHandle(fds[1], nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ZipAddFromMemory(zip, L"install.log", log.data(), static_cast<uint32_t>(log.size())), 0u);
  EXPECT_EQ(ZipAddFromMemory(zip, L"s.zip", "xyz", 3), 0u);  // stored with a known size
  EXPECT_EQ(ZipAddDirectory(zip, L"d"), 0u);
  EXPECT_EQ(ZipFinish(zip), 0u);
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  Archive a = ReadArchive(bytes);
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.entries, 3u);
  for (const auto& c : a.central) {
    LocalRecord l = ReadLocal(bytes, c.localOffset);
    // On a handle that cannot seek, every entry gets the descriptor flag 0x0008 and a descriptor
    // after its data, including the folder and the stored entry of known size.
    EXPECT_EQ(c.flags, 0x0008u) << c.name;
    EXPECT_EQ(l.flags, 0x0008u) << c.name;
    EXPECT_EQ(Get32(bytes, l.dataStart + c.compressed), 0x08074B50u) << c.name;
  }
  // Saved to a file so that unzip and minizip can read it.
  ASSERT_TRUE(WriteFileBytes(Path("piped.zip"), bytes));
  CommandResult test = RunCommand({"unzip", "-t", Path("piped.zip")});
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_EQ(RunCommand({"unzip", "-p", Path("piped.zip"), "install.log"}).output, log);
  EXPECT_EQ(MinizipRead(Path("piped.zip"), "install.log"), log);
}

TEST_F(ZipWriterTest, UnknownLengthSourceFromPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = Text(5, 70000);
  // 70000 bytes exceed a default 64 KiB Linux pipe buffer, so the data are written from their own
  // thread while ZipAddFromHandle reads.
  std::thread writer([&] {
    EXPECT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fds[1]);
  });
  ZipApiHandle* zip = ZipCreateOnFile(WPath("p.zip").c_str(), nullptr);
  // A length of 0 lets the writer read the handle until end of file.
  EXPECT_EQ(ZipAddFromHandle(zip, L"stream.txt", fds[0], 0), 0u);
  writer.join();
  ::close(fds[0]);
  EXPECT_EQ(ZipFinish(zip), 0u);
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("p.zip")}).status, 0);
  EXPECT_EQ(MinizipRead(Path("p.zip"), "stream.txt"), data);
}

TEST_F(ZipWriterTest, ArchiveOnHandleAtAnOffset) {
  int fd = ::open(Path("prefixed.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string prefix(1000, 'P');
  ASSERT_EQ(::write(fd, prefix.data(), prefix.size()), 1000);
  // The descriptor stands at 1000, after the prefix, so the first local header lands there.
  ZipApiHandle* zip = ZipCreateOnHandle(fd, nullptr);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(ZipAddFromMemory(zip, L"one.txt", "first entry", 11), 0u);
  EXPECT_EQ(ZipAddFromMemory(zip, L"two.txt", "second entry", 12), 0u);
  EXPECT_EQ(ZipFinish(zip), 0u);
  EXPECT_EQ(::fcntl(fd, F_GETFD), 0);  // still the caller's
  ::close(fd);
  const std::string bytes = ReadFileBytes(Path("prefixed.bin"));
  Archive a = ReadArchive(bytes);
  ASSERT_TRUE(a.ok);
  // Offsets count from the start of the file, not from where the archive began, so unzip finds
  // every part without reporting extra bytes.
  EXPECT_EQ(a.central[0].localOffset, 1000u);
  EXPECT_EQ(ReadLocal(bytes, a.central[1].localOffset).name, "two.txt");
  // The end record is the last thing in the file.
  EXPECT_EQ(a.directoryOffset + a.directorySize + 22, bytes.size());
  CommandResult test = RunCommand({"unzip", "-t", Path("prefixed.bin")});
  EXPECT_EQ(test.status, 0) << test.output;
  EXPECT_EQ(test.output.find("extra bytes"), std::string::npos) << test.output;
}

TEST_F(ZipWriterTest, MemoryArchives) {
  // The archive must end before the capacity: reaching it exactly is a failure.
  ZipApiHandle* probe = ZipCreateInMemory(nullptr, 4096, nullptr);
  ASSERT_NE(probe, nullptr);
  ASSERT_EQ(ZipAddFromMemory(probe, L"x.zip", "0123456789", 10), 0u);
  void* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ZipTakeMemory(probe, &data, &length), 0u);
  const uint32_t exact = length;  // 30 + 5 + 17 + 10 + 46 + 5 + 9 + 22
  EXPECT_EQ(exact, 144u);
  const std::string copy(static_cast<char*>(data), length);
  // Taking the memory ends the archive: further additions fail with kZipErrEnded, while ZipFinish
  // still succeeds.
  EXPECT_EQ(ZipAddFromMemory(probe, L"late", "x", 1), kZipErrEnded);
  EXPECT_EQ(ZipFinish(probe), 0u);
  ASSERT_TRUE(WriteFileBytes(Path("mem.zip"), copy));
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("mem.zip")}).status, 0);

  std::string buffer(exact, '\0');
  // A caller buffer of exactly 144 bytes takes the entry, but the end record would then reach the
  // capacity.
  ZipApiHandle* full = ZipCreateInMemory(buffer.data(), exact, nullptr);
  EXPECT_EQ(ZipAddFromMemory(full, L"x.zip", "0123456789", 10), 0u);
  EXPECT_EQ(ZipTakeMemory(full, &data, &length), kZipErrWrite);  // the end record reaches the end
  EXPECT_EQ(ZipFinish(full), kZipErrWrite);

  // The header fits, the data would reach the capacity.
  std::string tiny(60, '\0');
  ZipApiHandle* small = ZipCreateInMemory(tiny.data(), 60, nullptr);
  // The 52-byte header (30 + 5 + 17) fits in 60 bytes; the 10 data bytes would bring the archive
  // to 62.
  EXPECT_EQ(ZipAddFromMemory(small, L"x.zip", "0123456789", 10), kZipErrMemorySize);
  // After a failed addition, every later one returns kZipErrPrevious.
  EXPECT_EQ(ZipAddFromMemory(small, L"y.zip", "0", 1), kZipErrPrevious);
  ZipFinish(small);

  // A capacity of 0 refuses creation, and result code 1 then gives the text of that failure.
  EXPECT_EQ(ZipCreateInMemory(nullptr, 0, nullptr), nullptr);
  char text[64];
  ZipResultText(1, text, sizeof text);
  EXPECT_STREQ(text, "Caller: not enough space allocated for memory zipfile");

  ZipApiHandle* onFile = ZipCreateOnFile(WPath("f.zip").c_str(), nullptr);
  // On a file archive ZipTakeMemory fails, yet the archive is ended anyway: later additions get
  // kZipErrEnded, and the file holds only an empty end record, its 4-byte signature and 18 zero
  // bytes.
  EXPECT_EQ(ZipTakeMemory(onFile, &data, &length), kZipErrNotMemory);
  EXPECT_EQ(ZipAddFromMemory(onFile, L"late", "x", 1), kZipErrEnded);
  EXPECT_EQ(ZipFinish(onFile), 0u);
  EXPECT_EQ(ReadFileBytes(Path("f.zip")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST_F(ZipWriterTest, ArgumentsAndResultTexts) {
  // A handle marked as a reader, with no state behind it, is enough for the kind checks.
  ZipApiHandle reader{kZipReaderHandleKind, nullptr};
  void* data = reinterpret_cast<void*>(1);
  uint32_t length = 5;
  // Even with a null handle, the outputs are reset to null and 0.
  EXPECT_EQ(ZipTakeMemory(nullptr, &data, &length), kZipErrArguments);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(ZipAddDirectory(&reader, L"d"), kZipErrMixedMode);
  EXPECT_EQ(ZipFinish(nullptr), kZipErrArguments);
  EXPECT_FALSE(IsZipWriterHandle(&reader));
  EXPECT_EQ(ZipCreateOnFile(WPath("missing/dir/x.zip").c_str(), nullptr), nullptr);

  char text[10];
  // The full length of "Error writing to file", 21, is returned, while the 10-byte buffer gets 9
  // characters and a terminator.
  EXPECT_EQ(ZipResultText(kZipErrWrite, text, sizeof text), 21u);
  EXPECT_STREQ(text, "Error wri");
  // A null buffer of size 0 only measures the text; an unknown code has a text of its own.
  EXPECT_EQ(ZipResultText(1, nullptr, 0), std::strlen("Couldn't create/open file"));
  EXPECT_EQ(ZipResultText(0x1234, nullptr, 0), std::strlen("unknown zip result code"));

  ZipApiHandle* zip = ZipCreateOnFile(WPath("args.zip").c_str(), nullptr);
  // 259 characters is the longest name accepted, and 260 the first refused.
  const std::wstring longest(259, L'n'), tooLong(260, L'n');
  // 130 two-byte characters: 260 UTF-8 bytes, one more than a name may hold.
  const std::wstring wideLong(130, L'\u00e9');
  const struct {
    const wchar_t* name;
    uint32_t code;
  } names[] = {{L"", kZipErrArguments},
               {longest.c_str(), kZipOk},
               {tooLong.c_str(), kZipErrArguments},
               {wideLong.c_str(), kZipErrArguments},
               {wideLong.c_str() + 1, kZipOk}};
  // The limit counts UTF-8 bytes: wideLong + 1 skips one character, leaving 129 characters in 258
  // bytes, which pass; the empty name is refused.
  for (const auto& n : names) EXPECT_EQ(ZipAddFromMemory(zip, n.name, "x", 1), n.code);
  // A null buffer and a zero length are both refused, so a memory entry always has data.
  EXPECT_EQ(ZipAddFromMemory(zip, L"m", nullptr, 1), kZipErrArguments);
  EXPECT_EQ(ZipAddFromMemory(zip, L"m", "x", 0), kZipErrArguments);
  // A source that cannot be opened gives kZipErrOpenFile; a null path, like a negative descriptor,
  // is an argument error.
  EXPECT_EQ(ZipAddFromFile(zip, L"f", WPath("absent").c_str()), kZipErrOpenFile);
  EXPECT_EQ(ZipAddFromFile(zip, L"f", nullptr), kZipErrArguments);
  EXPECT_EQ(ZipAddFromHandle(zip, L"h", -1, 0), kZipErrArguments);
  // A folder of 258 characters plus its slash still fits.
  EXPECT_EQ(ZipAddDirectory(zip, std::wstring(258, L'd').c_str()), kZipOk);
  // 259 characters plus the added slash make 260, one too many.
  EXPECT_EQ(ZipAddDirectory(zip, std::wstring(259, L'e').c_str()), kZipErrArguments);
  EXPECT_EQ(ZipFinish(zip), 0u);
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("args.zip")}).status, 0);
}

TEST_F(ZipWriterTest, DosTimesFromFileTimes) {
  // DOS dates pack the year after 1980, the month and the day; DOS times pack the hour, the minute
  // and the seconds halved, so 59 seconds become 29. Time 0 clamps to 1980-01-01 00:00:00, and
  // 2200 clamps to 2107-12-31 23:59:58.
  const struct {
    int64_t unixTime;
    uint32_t dosDate, dosTime;
  } cases[] = {
      // 2024-03-05 13:45:59 UTC: the stamp stays in UTC.
      {1709646359, (44u << 9) | (3u << 5) | 5u, (13u << 11) | (45u << 5) | 29u},
      // Before 1980 and after 2107: clamped, not wrapped.
      {0, (0u << 9) | (1u << 5) | 1u, 0u},
      {7258118400, (127u << 9) | (12u << 5) | 31u, (23u << 11) | (59u << 5) | 29u},  // 2200-01-01
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unixTime);
    std::string file = MakeFile("t.txt", "timed");
    struct timespec times[2] = {{c.unixTime, 0}, {c.unixTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    ZipApiHandle* zip = ZipCreateOnFile(WPath("t.zip").c_str(), nullptr);
    ASSERT_EQ(ZipAddFromFile(zip, L"t.txt", WPath("t.txt").c_str()), 0u);
    ASSERT_EQ(ZipFinish(zip), 0u);
    const std::string bytes = ReadFileBytes(Path("t.zip"));
    Archive a = ReadArchive(bytes);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.central[0].dosDate, c.dosDate);
    EXPECT_EQ(a.central[0].dosTime, c.dosTime);
    LocalRecord l = ReadLocal(bytes, 0);
    // The "UT" times keep the exact seconds; for 2200 the test expects the low 32 bits of the
    // value.
    EXPECT_EQ(Get32(l.extra, 5), static_cast<uint32_t>(c.unixTime));  // modification time
    EXPECT_EQ(Get32(l.extra, 9), static_cast<uint32_t>(c.unixTime));  // access time
  }
}

TEST_F(ZipWriterTest, FailedReadFailsTheEntry) {
  // A folder opens for reading but every read fails: the entry must not be listed as an
  // empty file, and the archive goes on.
  ASSERT_TRUE(platform::MakeDirectory(Path("unreadable")));
  MakeFile("ok.txt", "fine");
  ZipApiHandle* zip = ZipCreateOnFile(WPath("r.zip").c_str(), nullptr);
  // Reading the folder fails, so the entry returns kZipErrWrite and is dropped from the central
  // directory.
  EXPECT_EQ(ZipAddFromFile(zip, L"unreadable.txt", WPath("unreadable").c_str()), kZipErrWrite);
  EXPECT_EQ(ZipAddFromFile(zip, L"ok.txt", WPath("ok.txt").c_str()), 0u);
  EXPECT_EQ(ZipFinish(zip), 0u);
  Archive a = ReadArchive(ReadFileBytes(Path("r.zip")));
  // Only ok.txt is listed.
  ASSERT_EQ(a.entries, 1u);
  EXPECT_EQ(a.central[0].name, "ok.txt");
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("r.zip")}).status, 0);
}

TEST_F(ZipWriterTest, SizesBeyondThirtyTwoBitsAreRefused) {
  // A (sparse) source of 2 GiB is refused before anything is written.
  int big = ::open(Path("big.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  // 0x80000000 bytes is 2 GiB, one byte past the largest signed 32-bit size.
  ASSERT_EQ(::ftruncate(big, 0x80000000LL), 0);
  ::close(big);
  ZipApiHandle* zip = ZipCreateOnFile(WPath("big.zip").c_str(), nullptr);
  EXPECT_EQ(ZipAddFromFile(zip, L"big.bin", WPath("big.bin").c_str()), kZipErrArguments);
  struct stat st;
  ASSERT_EQ(::stat(Path("big.zip").c_str(), &st), 0);
  // The refused source leaves the archive file empty.
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(ZipFinish(zip), 0u);

  // An archive on a handle near 4 GiB: an entry that would pass it fails.
  int near = ::open(Path("near.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  // The handle stands 256 bytes below 4 GiB, so a 1000-byte entry would carry the archive past
  // offsets that fit in 32 bits.
  ASSERT_EQ(::lseek(near, 0xFFFFFF00LL, SEEK_SET), 0xFFFFFF00LL);
  ZipApiHandle* high = ZipCreateOnHandle(near, nullptr);
  ASSERT_NE(high, nullptr);
  EXPECT_EQ(ZipAddFromMemory(high, L"x.zip", std::string(1000, 'x').data(), 1000), kZipErrWrite);
  ZipFinish(high);
  // A handle already past 4 GiB cannot hold 32-bit offsets at all.
  ASSERT_EQ(::lseek(near, 0x100000010LL, SEEK_SET), 0x100000010LL);
  EXPECT_EQ(ZipCreateOnHandle(near, nullptr), nullptr);
  ::close(near);
}

// SIGPIPE is ignored so that the writer thread's write fails with EPIPE, instead of ending the
// process, once the read end is closed.
TEST_F(ZipWriterTest, StreamedSourcePastTwoGibibytesFails) {
  ::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&] {
    std::string chunk(1 << 20, '\0');
    // 2049 chunks of 1 MiB go one MiB past 2 GiB, enough to trip the size check.
    for (int i = 0; i < 2049; ++i)
      if (::write(fds[1], chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
    ::close(fds[1]);
  });
  // The output goes to /dev/null, so nothing is written to disk.
  int sink = ::open("/dev/null", O_WRONLY);
  ZipApiHandle* zip = ZipCreateOnHandle(sink, nullptr);
  // Stored (".zip"), so the test spends its time on the size check, not on compression.
  EXPECT_EQ(ZipAddFromHandle(zip, L"huge.zip", fds[0], 0), kZipErrWrite);
  ::close(fds[0]);  // the writer thread then stops with EPIPE
  writer.join();
  ZipFinish(zip);
  ::close(sink);
}

TEST_F(ZipWriterTest, JZipPacksLogs) {
  MakeFile("install.log", Text(6, 20000));
  ASSERT_TRUE(platform::MakeDirectory(Path("folder")));
  JZip zip;
  // Without Create, no archive is open, so AddFile fails.
  EXPECT_FALSE(zip.AddFile(WPath("install.log").c_str(), L"install.log"));  // nothing open
  ASSERT_TRUE(zip.Create(WPath("install.zip").c_str(), ""));
  // lxcheck.log was never written, so the missing source makes AddFile fail.
  EXPECT_FALSE(zip.AddFile(WPath("lxcheck.log").c_str(), L"lxcheck.log"));
  EXPECT_TRUE(zip.AddFile(WPath("install.log").c_str(), L"install.log"));
  EXPECT_TRUE(zip.AddFile(WPath("folder").c_str(), L"folder.log"));  // fails inside, still true
  // Reserved accepts a null argument and returns true.
  EXPECT_TRUE(zip.Reserved(nullptr));
  EXPECT_TRUE(zip.Close());
  // A second Close on an already closed wrapper still returns true.
  EXPECT_TRUE(zip.Close());
  const std::string bytes = ReadFileBytes(Path("install.zip"));
  Archive a = ReadArchive(bytes);
  // Only install.log is listed; the folder entry failed inside AddFile.
  ASSERT_EQ(a.entries, 1u);
  EXPECT_EQ(a.central[0].flags, 0x0002u);  // the empty password counts as none
  EXPECT_EQ(a.central[0].method, 8u);
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("install.zip")}).status, 0);
  {
    JZip second;
    ASSERT_TRUE(second.Create(WPath("a.zip").c_str(), nullptr));
    ASSERT_TRUE(second.AddFile(WPath("install.log").c_str(), L"a.log"));
    ASSERT_TRUE(second.Create(WPath("b.zip").c_str(), nullptr));  // finishes a.zip first
    ASSERT_TRUE(second.AddFile(WPath("install.log").c_str(), L"b.log"));
  }  // the destructor finishes b.zip
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("a.zip")}).status, 0);
  EXPECT_EQ(RunCommand({"unzip", "-t", Path("b.zip")}).status, 0);
}

}  // namespace
