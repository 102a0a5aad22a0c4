/*
 * Tests libutil's conversions between UTF-8, wide text, the ANSI code page and the C runtime's
 * locale-driven narrow encoding. It also tests the UTF-8 path wrappers for folders, files,
 * attributes, sizes, moves, deletes, name parts and the module path. File work happens inside a
 * TempHome folder. Tests that change process state, the ANSI page or LC_CTYPE, restore it before
 * they finish.
 */
#include "foundation/utility/encodings.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/utility/utf8_files.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "tests/support/temp_home.h"

namespace {

// Unlike the lenient decoder tested elsewhere, libutil::Utf8ToWide returns an empty string for any
// invalid input instead of skipping or replacing bytes. IsValidUtf8 rejects overlong forms,
// surrogates, values above U+10FFFF, five-byte leads and cut sequences, but accepts an embedded
// NUL.
TEST(UtilEncodings, Utf8ValidationTable) {
  struct Case {
    std::string bytes;
    bool valid;
    std::wstring wide;
  } cases[] = {
      {"plain", true, L"plain"},
      {"", true, L""},
      {"\xC3\xA9", true, L"\u00E9"},
      {"\xF0\x9F\x98\x80", true, std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"\xF4\x8F\xBF\xBF", true, std::wstring(1, static_cast<wchar_t>(0x10FFFF))},
      {std::string("a\0b", 3), true, std::wstring(L"a\0b", 3)},
      {"\xC0\x80", false, L""},              // overlong NUL
      {"\xE0\x80\xAF", false, L""},          // overlong "/"
      {"\xF0\x80\x80\xAF", false, L""},      // overlong, four bytes
      {"\xED\xA0\x80", false, L""},          // a surrogate
      {"\xED\xBF\xBF", false, L""},          // the last surrogate
      {"\xF4\x90\x80\x80", false, L""},      // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false, L""},  // a five-byte lead
      {"ok\xE2\x82", false, L""},            // cut at the end
      {"\xC3", false, L""},                  // a lone lead
      {"\x80x", false, L""},                 // a stray continuation byte
      {"\xC3(", false, L""},                 // a lead without its continuation
      {"\xFF", false, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(libutil::IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(libutil::Utf8ToWide(c.bytes), c.wide) << testing::PrintToString(c.bytes);
    // The round trip is checked only for valid rows, because every invalid row decodes to an empty
    // string.
    if (c.valid) {
      EXPECT_EQ(libutil::WideToUtf8(c.wide), c.bytes);
    }
  }
  EXPECT_EQ(libutil::WideToUtf8(L"\u00E9"), "\xC3\xA9");
}

TEST(UtilEncodings, AnsiPageAndRuntimeConversions) {
  platform::SetCodePageCharset(platform::CP_ACP, "CP1252");
  // CP1252 maps U+20AC to one byte, so a code point above 0xFF can still fit this page. U+4E2D has
  // no mapping and becomes "?".
  EXPECT_EQ(libutil::UtilWideToAnsi(L"\u00E9\u20AC"), "\xE9\x80");
  EXPECT_EQ(libutil::UtilAnsiToWide("\xE9\x80"), L"\u00E9\u20AC");
  EXPECT_EQ(libutil::UtilUtf8ToAnsi("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(libutil::UtilAnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(libutil::UtilWideToAnsi(L"\u4E2D"), "?");
  platform::SetCodePageCharset(platform::CP_ACP, "");

  // setlocale may hand back storage that a later call overwrites, so the old name is copied into a
  // std::string before switching.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // Four bytes per character: more than twice the character count.
  const std::wstring faces(3, static_cast<wchar_t>(0x1F600));
  EXPECT_EQ(libutil::UtilWideToNarrowCrt(faces), "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  EXPECT_EQ(libutil::UtilNarrowToWideCrt("\xF0\x9F\x98\x80" "a"), std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"a");
  // A byte that cannot start a character in the locale makes the whole conversion return empty.
  EXPECT_EQ(libutil::UtilNarrowToWideCrt("\xFF"), L"");
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(UtilUtf8Files, PathsNamesAndFiles) {
  TempHome home;
  const std::string dir = home / "d\xC3\xA9j\xC3\xA0";
  // MakeDirsUtf8 returns 1 when every level exists afterward, and 0 for a path with a
  // 260-character name. CreateFolderUtf8 also succeeds on a folder created just before.
  EXPECT_EQ(libutil::MakeDirsUtf8((dir + "/sub/").c_str()), 1);
  EXPECT_TRUE(libutil::IsFolderUtf8((dir + "/sub/").c_str()));
  EXPECT_EQ(libutil::MakeDirsUtf8((home.path() + "/" + std::string(260, 'x')).c_str()), 0);
  EXPECT_TRUE(libutil::CreateFolderUtf8(dir.c_str()));

  const std::string file = dir + "\\f\xE2\x82\xAC.txt";  // "\" reads as a separator
  std::FILE* f = libutil::OpenFileUtf8(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("12345", f);
  std::fclose(f);
  EXPECT_TRUE(platform::IsRegularFile(dir + "/f\xE2\x82\xAC.txt"));
  EXPECT_TRUE(libutil::FileExistsUtf8(file.c_str()));
  EXPECT_TRUE(libutil::CanOpenFileUtf8(file.c_str()));
  // A regular file reports FILE_ATTRIBUTE_NORMAL and a folder reports FILE_ATTRIBUTE_DIRECTORY.
  EXPECT_EQ(libutil::GetFileAttributesUtf8(file.c_str()), libutil::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(libutil::GetFileAttributesUtf8(dir.c_str()), libutil::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(libutil::GetFileSizeUtf8(file.c_str()), 5u);
  EXPECT_EQ(libutil::GetFileSize64Utf8(file.c_str()), 5u);
  // A missing file reports 0xFFFFFFFF, all bits set in 32 bits, not 0.
  EXPECT_EQ(libutil::GetFileSizeUtf8((dir + "/none").c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(libutil::OpenFileUtf8(nullptr, "rb"), nullptr);
  EXPECT_EQ(libutil::OpenFileUtf8(file.c_str(), nullptr), nullptr);

  // kCreateNew opens only a file that does not yet exist, so the same call on the same name then
  // returns kInvalidFileHandle.
  const auto h = libutil::CreateFileUtf8((dir + "/new.bin").c_str(), libutil::GENERIC_WRITE, 0, nullptr,
                                         platform::kCreateNew, 0, platform::kInvalidFileHandle);
  ASSERT_NE(h, platform::kInvalidFileHandle);
  platform::CloseFileHandle(h);
  EXPECT_EQ(libutil::CreateFileUtf8((dir + "/new.bin").c_str(), libutil::GENERIC_WRITE, 0, nullptr,
                                    platform::kCreateNew, 0, platform::kInvalidFileHandle),
            platform::kInvalidFileHandle);

  // Moves and deletes return 0 on success, and deleting a file that is already gone returns 0 as
  // well. Mode 0 of DeleteFolderTreeUtf8 removes the folder together with everything in it.
  EXPECT_EQ(libutil::MoveFileUtf8(file.c_str(), (dir + "/moved").c_str()), 0);
  EXPECT_EQ(libutil::DeleteFileUtf8((dir + "/moved").c_str()), 0);
  EXPECT_EQ(libutil::DeleteFileUtf8((dir + "/moved").c_str()), 0);  // not there: 0 too
  EXPECT_TRUE(libutil::DeleteFolderTreeUtf8((dir + "/").c_str(), 0));
  EXPECT_FALSE(platform::PathExists(dir));

  // ToForwardSlashesUtf8 rewrites its argument in place. ToBackslashesUtf8 leaves multibyte
  // sequences untouched.
  std::string slashes = "a\\b\\c";
  EXPECT_EQ(libutil::ToForwardSlashesUtf8(slashes), "a/b/c");
  EXPECT_EQ(slashes, "a/b/c");
  EXPECT_EQ(libutil::ToBackslashesUtf8("a/\xC3\xA9/c"), "a\\\xC3\xA9\\c");

  struct Name {
    const char* path;
    const char* ext;
    const char* stem;
  } names[] = {
      {"/a/b.tar.gz", ".gz", "b.tar"}, {"/a.d/b", "", "b"}, {"/a/.profile", "", ".profile"},
      {"c:\\x\\y.TXT", ".TXT", "y"},   {"z.", ".", "z"},
  };
  // The extension starts at the last dot of the final name and keeps the dot, and a dot in a
  // folder name is ignored. A leading dot belongs to the stem, and a trailing dot alone gives "."
  // as the extension.
  for (const auto& n : names) {
    EXPECT_EQ(libutil::GetFileExtensionUtf8(n.path), n.ext) << n.path;
    EXPECT_EQ(libutil::GetFileStemUtf8(n.path), n.stem) << n.path;
  }
}

TEST(UtilUtf8Files, ModulePathIsWholeOrNothing) {
  char path[260];
  // The module path uses only forward slashes. The call returns 0 with an empty string when the
  // buffer cannot hold the path plus its NUL: a size equal to the path length fails, and one more
  // succeeds.
  ASSERT_EQ(libutil::GetModulePathUtf8(path, sizeof(path)), 1);
  const std::string full = path;
  EXPECT_EQ(full.find('\\'), std::string::npos);
  EXPECT_TRUE(libutil::FileExistsUtf8(path));

  char cut[260];
  std::memset(cut, 'x', sizeof(cut));
  EXPECT_EQ(libutil::GetModulePathUtf8(cut, static_cast<int>(full.size())), 0);  // no room for the NUL
  EXPECT_STREQ(cut, "");
  EXPECT_EQ(libutil::GetModulePathUtf8(cut, static_cast<int>(full.size() + 1)), 1);
  EXPECT_EQ(full, cut);

  char dir[260];
  // The module directory keeps its trailing slash, so its length is the index of the last "/" plus
  // one. The ANSI variant gives the same text.
  ASSERT_TRUE(libutil::GetModuleDirectoryUtf8(dir, sizeof(dir)));
  EXPECT_EQ(full.rfind('/') + 1, std::strlen(dir));
  std::string ansiDir;
  ASSERT_TRUE(libutil::GetModuleDirectoryAnsiUtf8(&ansiDir));
  EXPECT_EQ(ansiDir, dir);
}

}  // namespace
