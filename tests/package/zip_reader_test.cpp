/*
 * Tests the zip reader's C-style functions and its JUnzip wrapper against archives from three
 * sources: the package's own writer, the external zip program run through RunCommand, and
 * hand-built bytes from MakeStoredZip. Each test opens an archive and lists entries through
 * UnzipGetItem or UnzipFindItem. It then extracts them into memory, into a descriptor, or into
 * files under a folder set with UnzipSetBaseDir or SetBaseDir. The fixture pins TZ before every
 * test, so DOS stamps, which hold local time, turn into fixed UTC values. Failure cases check both
 * the returned code and that no output file is left behind.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "package/junzip.h"
#include "package/zip_reader.h"
#include "package/zip_writer.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/package/zip_test_util.h"
#include "tests/support/temp_home.h"

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Entry times come back as Unix seconds times 10,000,000 plus this value, that is, 100-nanosecond
// ticks counted from the Windows FILETIME epoch; 1710000000 s becomes 17100000000000000 plus this
// constant.
constexpr int64_t kEpochFileTime = 116444736000000000LL;

// Adds two things to the temporary-folder fixture: a fixed time zone, saved and restored around
// each test, and base_, the extraction target inside the test folder.
class ZipReaderTest : public ZipFolderTest {
 protected:
  ZipReaderTest() : ZipFolderTest("zipr-") {}
  void SetUp() override {
    // DOS times are local: pin the zone (five hours behind UTC, no daylight saving).
    const char* tz = std::getenv("TZ");
    // hadTz_ separates an empty TZ from an absent one, so TearDown restores exactly the state that
    // was found.
    savedTz_ = tz ? tz : "";
    hadTz_ = tz != nullptr;
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    ZipFolderTest::SetUp();
    // base_ is only a path here; it exists once an extraction or MakeDirectory creates it, and
    // ReadsWhatTheWriterWrites deletes it between rounds.
    base_ = dir_ + "/base";
  }
  // The folder is removed first; then TZ is restored or unset, and tzset runs again so later tests
  // see the original zone.
  void TearDown() override {
    ZipFolderTest::TearDown();
    if (hadTz_)
      ::setenv("TZ", savedTz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Converts a native path to the wide form the reader API takes.
  static std::wstring W(const std::string& s) { return platform::FromNativePath(s); }

  std::string base_, savedTz_;
  bool hadTz_ = false;
};

// Builds exactly size bytes of repetitive lines "entry line N", with N = i*31 % 1000 (0, 31, 62,
// ...), so the text compresses well; resize cuts the last line.
std::string Text(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += "entry line " + std::to_string(i * 31 % 1000) + "\n";
  s.resize(size);
  return s;
}

// Every piece of an entry through UnzipItemToMemory.
std::string ReadPiecewise(ZipApiHandle* zip, int index, uint32_t piece, uint32_t* lastCode) {
  std::string out;
  // One reusable buffer of piece bytes receives each call's output.
  std::string buffer(piece, '\0');
  ZipReaderEntry entry;
  UnzipGetItem(zip, index, &entry);
  // left counts the bytes still expected, so the final short piece is appended without the stale
  // tail of the buffer.
  size_t left = static_cast<size_t>(entry.uncompressedSize);
  for (;;) {
    // Repeated calls with the same index continue where the previous one stopped, and
    // kZipErrMoreData means more pieces follow. The 12-byte "stored bytes" read in pieces of 5
    // takes calls giving 5, 5 and 2 bytes; only the third returns kZipOk.
    uint32_t code = UnzipItemToMemory(zip, index, buffer.data(), piece);
    size_t got = std::min<size_t>(left, piece);
    // Any other code ends the loop, reports that code and returns what was gathered so far.
    if (code != kZipOk && code != kZipErrMoreData) {
      *lastCode = code;
      return out;
    }
    out.append(buffer.data(), got);
    left -= got;
    if (code == kZipOk) {
      *lastCode = code;
      return out;
    }
  }
}

// Runs once without and once with a password: writes a deflated file entry, a stored memory entry
// and a folder, then reads them back through every extraction route.
TEST_F(ZipReaderTest, ReadsWhatTheWriterWrites) {
  const std::string log = Text(70000), small = "stored bytes";
  ASSERT_TRUE(WriteFileBytes(Path("install.log"), log));
  for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
    SCOPED_TRACE(password ? password : "no password");
    // The modification time differs from the access time so the test can tell which "UT" value
    // fills which entry time.
    struct timespec times[2] = {{1700000000, 0}, {1710000000, 0}};  // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("install.log").c_str(), times, 0), 0);
    ZipApiHandle* w = ZipCreateOnFile(WPath("w.zip").c_str(), password);
    // The backslash name comes back from the reader with a forward slash.
    ASSERT_EQ(ZipAddFromFile(w, L"logs\\install.log", WPath("install.log").c_str()), 0u);
    ASSERT_EQ(ZipAddFromMemory(w, L"small.zip", small.data(), static_cast<uint32_t>(small.size())), 0u);
    ASSERT_EQ(ZipAddDirectory(w, L"empty"), 0u);
    ASSERT_EQ(ZipFinish(w), 0u);

    ZipApiHandle* zip = UnzipOpenFile(WPath("w.zip").c_str(), password);
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(IsUnzipHandle(zip));
    EXPECT_FALSE(IsZipWriterHandle(zip));
    ZipReaderEntry entry;
    // Index -1 asks about the archive as a whole; entry.index then holds the number of entries,
    // here three.
    ASSERT_EQ(UnzipGetItem(zip, -1, &entry), 0u);
    EXPECT_EQ(entry.index, 3);
    ASSERT_EQ(UnzipGetItem(zip, 0, &entry), 0u);
    EXPECT_EQ(std::wstring(entry.name), L"logs/install.log");
    EXPECT_EQ(entry.uncompressedSize, static_cast<int32_t>(log.size()));
    // 0x20 is what the plain file reports; the folder at index 2 reports 0x10.
    EXPECT_EQ(entry.attributes, 0x20u);
    // The "UT" times, not the DOS time.
    EXPECT_EQ(entry.writeTime, 1710000000LL * 10000000 + kEpochFileTime);
    EXPECT_EQ(entry.accessTime, 1700000000LL * 10000000 + kEpochFileTime);
    ASSERT_EQ(UnzipGetItem(zip, 2, &entry), 0u);
    EXPECT_EQ(std::wstring(entry.name), L"empty/");
    EXPECT_EQ(entry.attributes, 0x10u);
    // Valid indexes run from -1 to count - 1, so both 3 and -2 are refused.
    EXPECT_EQ(UnzipGetItem(zip, 3, &entry), kZipErrArguments);
    EXPECT_EQ(UnzipGetItem(zip, -2, &entry), kZipErrArguments);

    // From here on, relative names given to UnzipItemToFile land under base_, and the logs folder
    // is created on the way.
    ASSERT_EQ(UnzipSetBaseDir(zip, W(base_).c_str()), 0u);
    EXPECT_EQ(UnzipItemToFile(zip, 0, L"logs/install.log"), 0u);
    EXPECT_EQ(ReadFileBytes(base_ + "/logs/install.log"), log);
    struct stat st;
    ASSERT_EQ(::stat((base_ + "/logs/install.log").c_str(), &st), 0);
    // The extracted file gets the entry's modification time back.
    EXPECT_EQ(st.st_mtime, 1710000000);
    EXPECT_EQ(UnzipItemToFile(zip, 2, L"empty"), 0u);
    EXPECT_TRUE(platform::IsDirectory(base_ + "/empty"));

    int fd = ::open(Path("to-handle.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The stored entry is written at the descriptor's position; the folder call after it succeeds
    // but adds no bytes, so the file holds exactly the small entry.
    EXPECT_EQ(UnzipItemToHandle(zip, 1, fd), 0u);
    EXPECT_EQ(UnzipItemToHandle(zip, 2, fd), 0u);  // a folder writes nothing
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(Path("to-handle.bin")), small);

    uint32_t last = 0;
    // The 70000-byte log read in 4096-byte pieces takes 18 calls, the last giving 70000 - 17*4096
    // = 368 bytes.
    EXPECT_EQ(ReadPiecewise(zip, 0, 4096, &last), log);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(ReadPiecewise(zip, 1, 5, &last), small);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(UnzipClose(zip), 0u);
    // Removing base_ lets the second round extract into a folder that does not yet exist.
    platform::DeleteTree(base_);
  }
}

// Looks names up with and without case, and checks that a failed lookup resets both the index and
// every field of the entry.
TEST_F(ZipReaderTest, FindItemByNameAndAMissingNameClearsTheEntry) {
  ZipApiHandle* w = ZipCreateOnFile(WPath("f.zip").c_str(), nullptr);
  ASSERT_EQ(ZipAddFromMemory(w, L"Logs\\Install.log", "abc", 3), 0u);
  ASSERT_EQ(ZipAddFromMemory(w, L"second.txt", "de", 2), 0u);
  ASSERT_EQ(ZipFinish(w), 0u);
  ZipApiHandle* zip = UnzipOpenFile(WPath("f.zip").c_str(), nullptr);
  ASSERT_NE(zip, nullptr);

  // Starting at 99 shows that the call writes the index.
  int index = 99;
  ZipReaderEntry entry;
  ASSERT_EQ(UnzipFindItem(zip, L"second.txt", false, &index, &entry), 0u);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(entry.index, 1);
  EXPECT_EQ(entry.uncompressedSize, 2);
  // With the fourth argument true, case is ignored: "logs/install.LOG" finds entry 0, while the
  // same name with false gives kZipErrNotFound.
  ASSERT_EQ(UnzipFindItem(zip, L"logs/install.LOG", true, &index, &entry), 0u);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(UnzipFindItem(zip, L"logs/install.LOG", false, &index, &entry), kZipErrNotFound);

  // A missing name: 0x500, index -1, and an entry left with nothing of an earlier one.
  ASSERT_EQ(UnzipFindItem(zip, L"Logs/Install.log", false, &index, &entry), 0u);
  // The exact-case lookup fills the entry first, so the cleared fields below show that the failing
  // call wrote them.
  ASSERT_NE(entry.name[0], L'\0');
  EXPECT_EQ(UnzipFindItem(zip, L"missing.txt", true, &index, &entry), kZipErrNotFound);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(entry.index, -1);
  EXPECT_EQ(entry.name[0], L'\0');
  EXPECT_EQ(entry.attributes, 0u);
  EXPECT_EQ(entry.accessTime, 0);
  EXPECT_EQ(entry.creationTime, 0);
  EXPECT_EQ(entry.writeTime, 0);
  EXPECT_EQ(entry.compressedSize, 0);
  EXPECT_EQ(entry.uncompressedSize, 0);
  EXPECT_EQ(UnzipClose(zip), 0u);
}

// plain.zip holds a.txt, the folder sub/ and sub/b.txt, three items in all; enc.zip holds the same
// under the password "right"; long.zip holds one name of 200 + 1 + 200 = 401 characters.
TEST_F(ZipReaderTest, ReadsWhatTheZipProgramWrites) {
  ASSERT_TRUE(platform::MakeDirectory(Path("src")));
  ASSERT_TRUE(platform::MakeDirectory(Path("src/sub")));
  const std::string a = Text(30000), b = "tiny";
  ASSERT_TRUE(WriteFileBytes(Path("src/a.txt"), a));
  ASSERT_TRUE(WriteFileBytes(Path("src/sub/b.txt"), b));
  const std::string longDir(200, 'd'), longFile(200, 'f');
  ASSERT_TRUE(platform::MakeDirectory(Path("src/" + longDir)));
  ASSERT_TRUE(WriteFileBytes(Path("src/" + longDir + "/" + longFile), "long"));
  // zip runs inside src, so the stored names are relative to it.
  ASSERT_EQ(RunCommand({"zip", "-qr", "../plain.zip", "a.txt", "sub"}, Path("src")).status, 0);
  ASSERT_EQ(RunCommand({"zip", "-qr", "-P", "right", "../enc.zip", "a.txt", "sub"}, Path("src")).status, 0);
  ASSERT_EQ(RunCommand({"zip", "-q", "../long.zip", longDir + "/" + longFile}, Path("src")).status, 0);

  JUnzip plain;
  ASSERT_TRUE(plain.OpenFile(WPath("plain.zip").c_str(), nullptr));
  ASSERT_TRUE(plain.SetBaseDir(W(base_).c_str()));
  std::vector<JUnzipItemInfo> items;
  ASSERT_TRUE(plain.GetItems(&items));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(plain.GetItemCount(), 3);
  // ExtractAll writes every entry under the base folder, creating sub on the way.
  EXPECT_TRUE(plain.ExtractAll());
  EXPECT_EQ(ReadFileBytes(base_ + "/a.txt"), a);
  EXPECT_EQ(ReadFileBytes(base_ + "/sub/b.txt"), b);
  // The lookup ignores case, and an absolute target is used as given, not joined to the base
  // folder.
  EXPECT_TRUE(plain.ExtractItem(L"A.TXT", W(Path("copy.txt")).c_str(), nullptr));  // absolute target
  EXPECT_EQ(ReadFileBytes(Path("copy.txt")), a);
  EXPECT_FALSE(plain.ExtractItem(L"missing", L"x", nullptr));
  wchar_t message[64];
  // In these tests, code 1 reads back the text of the most recent failure, here the failed lookup
  // of "missing".
  UnzipResultText(1, message, 64);
  EXPECT_EQ(std::wstring(message), L"File not found in the zipfile");

  JUnzip enc;
  ASSERT_TRUE(enc.OpenFile(WPath("enc.zip").c_str(), "right"));
  ASSERT_TRUE(enc.SetBaseDir(W(Path("enc")).c_str()));
  EXPECT_TRUE(enc.ExtractAll());
  EXPECT_EQ(ReadFileBytes(Path("enc/a.txt")), a);
  EXPECT_EQ(ReadFileBytes(Path("enc/sub/b.txt")), b);

  // Wrong passwords: the check byte refuses most; the rest fail the CRC or the data.
  int refused = 0;
  // Each wrong password opens without complaint; the refusal only comes when an entry is
  // extracted.
  for (const char* wrong : {"wrong", "Right", "right!", "x", "letmein", "12345", "pass", "zip"}) {
    ZipApiHandle* zip = UnzipOpenFile(WPath("enc.zip").c_str(), wrong);
    ASSERT_NE(zip, nullptr);
    ASSERT_EQ(UnzipSetBaseDir(zip, W(Path("wrong")).c_str()), 0u);
    uint32_t code = UnzipItemToFile(zip, 0, L"a.txt");
    // A wrong password that passes the check byte decrypts to garbage, caught either as bad
    // deflate data or as a CRC mismatch; a.txt must appear in no case.
    EXPECT_TRUE(code == kZipErrPassword || code == kZipErrCrc || code == kZipErrFlate) << std::hex << code;
    refused += code == kZipErrPassword;
    EXPECT_FALSE(platform::PathExists(Path("wrong/a.txt")));
    UnzipClose(zip);
  }
  EXPECT_GT(refused, 0);
  wchar_t shortText[10];
  // The return is the full length of "Correct password required", 25 characters, while the
  // 10-character buffer gets the first 9 and a terminator.
  EXPECT_EQ(UnzipResultText(kZipErrPassword, shortText, 10), 25u);
  EXPECT_EQ(std::wstring(shortText), L"Correct p");

  // A name longer than 259 characters is refused, not cut.
  JUnzip longZip;
  ASSERT_TRUE(longZip.OpenFile(WPath("long.zip").c_str(), nullptr));
  ZipReaderEntry entry;
  // The 401-character name is reported as unsafe rather than shortened.
  EXPECT_EQ(UnzipGetItem(longZip.GetHandle(), 0, &entry), kZipErrUnsafeName);
  items.clear();
  // GetItems still succeeds but skips the refused entry, so the list is empty.
  EXPECT_TRUE(longZip.GetItems(&items));
  EXPECT_TRUE(items.empty());
}

// Entry names that climb out with ".." or pass through a symbolic link are refused with
// kZipErrUnsafeName; a leading slash or a drive letter is dropped, and the rest extracts under
// base_.
TEST_F(ZipReaderTest, NamesNeverLeaveTheBaseFolder) {
  ASSERT_TRUE(platform::MakeDirectory(base_));
  ASSERT_TRUE(platform::MakeDirectory(Path("outside")));
  // base_/link points to a folder outside base_, and base_/file-link to a path there that does not
  // yet exist.
  ASSERT_EQ(::symlink(Path("outside").c_str(), (base_ + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(Path("outside/target").c_str(), (base_ + "/file-link").c_str()), 0);
  const std::string archive = MakeStoredZip({
      {"../x1", "a"},
      {"..\\x2", "b"},
      {"a/../../x3", "c"},
      {"sub/..", "d"},
      {"/abs/y", "e"},
      {"C:\\win\\z", "f"},
      {"link/evil", "g"},
      {"file-link", "h"},
      {"ok/fine.txt", "i"},
  });
  JUnzip zip;
  ASSERT_TRUE(zip.OpenMemory(archive.data(), static_cast<uint32_t>(archive.size()), nullptr));
  ASSERT_TRUE(zip.SetBaseDir(W(base_).c_str()));
  // ExtractAll reports false because at least one entry is refused.
  EXPECT_FALSE(zip.ExtractAll());

  const struct {
    int index;
    const wchar_t* name;
    uint32_t code;
  } cases[] = {
      {0, L"../x1", kZipErrUnsafeName},  {1, L"..\\x2", kZipErrUnsafeName}, {2, L"../x3", kZipErrUnsafeName},
      {3, L"sub/..", kZipErrUnsafeName}, {4, L"abs/y", kZipOk},             {5, L"win\\z", kZipOk},
      {6, L"link/evil", kZipErrUnsafeName}, {7, L"file-link", kZipErrUnsafeName}, {8, L"ok/fine.txt", kZipOk},
  };
  for (const auto& c : cases) {
    ZipReaderEntry entry;
    // UnzipGetItem shows each name as the reader cleans it: "a/../../x3" collapses to "../x3",
    // "/abs/y" loses its slash and "C:\\win\\z" its drive, while backslashes inside a name stay.
    ASSERT_EQ(UnzipGetItem(zip.GetHandle(), c.index, &entry), 0u);
    EXPECT_EQ(std::wstring(entry.name), c.name);
    // The cleaned name is passed back as the target, so the outcome depends on that name and on
    // what lies on disk under base_.
    EXPECT_EQ(UnzipItemToFile(zip.GetHandle(), c.index, entry.name), c.code) << c.index;
  }
  EXPECT_EQ(ReadFileBytes(base_ + "/abs/y"), "e");
  // The backslash in "win\\z" acts as a folder separator on extraction.
  EXPECT_EQ(ReadFileBytes(base_ + "/win/z"), "f");
  EXPECT_EQ(ReadFileBytes(base_ + "/ok/fine.txt"), "i");
  // Nothing reached the parent or the folder the links point to.
  for (const char* name : {"x1", "x2", "x3", "..\\x2", "outside/evil", "outside/target"})
    EXPECT_FALSE(platform::PathExists(Path(name))) << name;
  // Even the refused link entries created nothing inside the folder the links point to.
  EXPECT_TRUE(fs::is_empty(Path("outside")));
}

// Alters single fields of a good stored archive and checks the code from listing and from
// extraction, and that no output file remains.
TEST_F(ZipReaderTest, DamagedArchivesGiveTheirCodes) {
  const std::string data = Text(5000);
  std::string good = MakeStoredZip({{"one.txt", data}, {"two.txt", "second"}});

  // Truncated: no end record to find.
  std::string truncated = good.substr(0, good.size() - 30);
  // Removing 30 bytes takes off the 22-byte end record and the last 8 bytes of the central
  // directory, so opening gives a null handle.
  EXPECT_EQ(UnzipOpenMemory(truncated.data(), static_cast<uint32_t>(truncated.size()), nullptr), nullptr);
  wchar_t message[64];
  UnzipResultText(1, message, 64);
  EXPECT_EQ(std::wstring(message), L"Couldn't create/open file");
  // A missing file fails to open just as a damaged archive does.
  EXPECT_EQ(UnzipOpenFile(WPath("absent.zip").c_str(), nullptr), nullptr);

  // Offsets follow MakeStoredZip's layout, where the first local header starts at 0: bytes 8-9
  // hold its method and bytes 28-29 its extra-field length. Its data start at 30 + 7, after the
  // fixed header and the name "one.txt", so the third case changes data byte 100.
  const struct {
    const char* what;
    size_t offset;  // into the archive
    std::string bytes;
    int index;
    uint32_t describeCode;
    uint32_t extractCode;
  } cases[] = {
      // The local header's method differs from the central one.
      {"header mismatch", 8, std::string("\x08\x00", 2), 0, kZipErrCorrupt, kZipErrCorrupt},
      // The local extra field claims more bytes than the archive holds.
      {"short extra field", 28, std::string("\xFF\xFF", 2), 0, kZipErrRead, kZipErrRead},
      // A changed data byte: the CRC no longer matches.
      {"changed data", 30 + 7 + 100, "#", 0, kZipOk, kZipErrCrc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    // Each case alters a fresh copy, so damage never carries into the next case.
    bad.replace(c.offset, c.bytes.size(), c.bytes);
    ZipApiHandle* zip = UnzipOpenMemory(bad.data(), static_cast<uint32_t>(bad.size()), nullptr);
    ASSERT_NE(zip, nullptr);
    ZipReaderEntry entry;
    // The method mismatch and the oversized extra field are found as soon as the entry is listed;
    // a changed data byte only shows through the CRC during extraction.
    EXPECT_EQ(UnzipGetItem(zip, c.index, &entry), c.describeCode);
    ASSERT_EQ(UnzipSetBaseDir(zip, W(base_).c_str()), 0u);
    EXPECT_EQ(UnzipItemToFile(zip, c.index, L"out.txt"), c.extractCode);
    // The file must be absent even in the CRC case, so a failed entry leaves nothing behind.
    EXPECT_FALSE(platform::PathExists(base_ + "/out.txt"));
    // The other entry is still fine.
    if (c.describeCode == kZipOk) {
      EXPECT_EQ(UnzipItemToFile(zip, 1, L"two.txt"), 0u);
    }
    UnzipClose(zip);
  }

  // Deflated data that cannot be inflated.
  ZipApiHandle* w = ZipCreateInMemory(nullptr, 1 << 20, nullptr);
  ASSERT_EQ(ZipAddFromMemory(w, L"d.txt", data.data(), static_cast<uint32_t>(data.size())), 0u);
  void* memory = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ZipTakeMemory(w, &memory, &length), 0u);
  std::string deflated(static_cast<char*>(memory), length);
  ZipFinish(w);
  // The writer deflates "d.txt" and its local header is 30 bytes plus the 5-byte name plus the
  // 17-byte "UT" field, so the data start at 52; the loop overwrites the first 20 bytes of the
  // deflate stream.
  for (size_t i = 30 + 5 + 17; i < 30 + 5 + 17 + 20; ++i) deflated[i] = '\xFF';
  ZipApiHandle* zip = UnzipOpenMemory(deflated.data(), length, nullptr);
  std::string out(10000, '\0');
  EXPECT_EQ(UnzipItemToMemory(zip, 0, out.data(), 10000), kZipErrFlate);
  UnzipClose(zip);
}

TEST_F(ZipReaderTest, DosTimesAreLocal) {
  // 2025-06-15 12:00:00 local (UTC-5) is 17:00:00 UTC; this archive has no "UT" field.
  std::string archive = MakeStoredZip({{"t.txt", "x"}});
  ZipApiHandle* zip = UnzipOpenMemory(archive.data(), static_cast<uint32_t>(archive.size()), nullptr);
  ZipReaderEntry entry;
  ASSERT_EQ(UnzipGetItem(zip, 0, &entry), 0u);
  // Noon in a zone five hours behind UTC is 17:00 UTC.
  const int64_t utc = 1750006800;  // 2025-06-15 17:00:00 UTC
  EXPECT_EQ(entry.writeTime, utc * 10000000 + kEpochFileTime);
  // Without a "UT" field, the creation time also comes from the DOS stamp.
  EXPECT_EQ(entry.creationTime, entry.writeTime);
  EXPECT_EQ(entry.attributes, 0x20u);  // Unix mode with the owner's write bit: not read-only
  UnzipClose(zip);
}

TEST_F(ZipReaderTest, HandlesCancelAndReopen) {
  const std::string data = Text(100000);
  ZipApiHandle* w = ZipCreateInMemory(nullptr, 1 << 20, nullptr);
  ASSERT_EQ(ZipAddFromMemory(w, L"big.txt", data.data(), static_cast<uint32_t>(data.size())), 0u);
  void* memory = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(ZipTakeMemory(w, &memory, &length), 0u);
  const std::string archive(static_cast<char*>(memory), length);
  ZipFinish(w);
  // The archive behind 500 bytes of something else: positions count from where the handle stood.
  ASSERT_TRUE(WriteFileBytes(Path("h.bin"), std::string(500, 'p') + archive));
  int fd = ::open(Path("h.bin").c_str(), O_RDONLY);
  ASSERT_EQ(::lseek(fd, 500, SEEK_SET), 500);
  ZipApiHandle* zip = UnzipOpenHandle(fd, nullptr);
  ASSERT_NE(zip, nullptr);
  uint32_t last = 1;
  // Pieces of 7000 bytes: the 100000 bytes take 15 calls, the last giving 100000 - 14*7000 = 2000
  // bytes.
  EXPECT_EQ(ReadPiecewise(zip, 0, 7000, &last), data);
  EXPECT_EQ(last, 0u);
  UnzipClose(zip);
  ::close(fd);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe cannot seek, so opening on it fails, and the last-failure text names the reason.
  EXPECT_EQ(UnzipOpenHandle(fds[0], nullptr), nullptr);
  wchar_t message[64];
  UnzipResultText(1, message, 64);
  EXPECT_EQ(std::wstring(message), L"Zip-bug: trying to seek the unseekable");
  ::close(fds[0]);
  ::close(fds[1]);

  // Cancelling reports failure and leaves no partial file; the flag is forgotten afterwards.
  JUnzip unzip;
  ASSERT_TRUE(unzip.OpenMemory(archive.data(), static_cast<uint32_t>(archive.size()), nullptr));
  ASSERT_TRUE(unzip.OpenMemory(archive.data(), static_cast<uint32_t>(archive.size()), nullptr));  // closes the first
  ASSERT_TRUE(unzip.SetBaseDir(W(base_).c_str()));
  std::atomic<int> cancel{1};
  // The flag handed to ExtractItem is already set, so extraction reports failure.
  EXPECT_FALSE(unzip.ExtractItem(L"big.txt", L"big.txt", &cancel));
  // A plain call on the same handle then succeeds, so the flag given to ExtractItem does not stay
  // attached to the handle.
  EXPECT_EQ(UnzipItemToFile(unzip.GetHandle(), 0, L"big.txt"), 0u);
  EXPECT_EQ(ReadFileBytes(base_ + "/big.txt"), data);
  platform::DeleteTree(base_);
  // UnzipSetCancelFlag makes the plain calls watch the flag too; it is set, so extraction ends
  // with kZipErrCancelled, and base_, removed above, gains no big.txt.
  UnzipSetCancelFlag(&cancel);
  EXPECT_EQ(UnzipItemToFile(unzip.GetHandle(), 0, L"big.txt"), kZipErrCancelled);
  // Clearing it keeps the set flag away from later calls.
  UnzipSetCancelFlag(nullptr);
  EXPECT_FALSE(platform::PathExists(base_ + "/big.txt"));
  cancel = 0;
  // With the flag cleared, the same wrapper extracts again under a new name.
  EXPECT_TRUE(unzip.ExtractItem(L"big.txt", L"again.txt", &cancel));
  EXPECT_EQ(ReadFileBytes(base_ + "/again.txt"), data);
}

}  // namespace
