/*
 * Checks two kinds of text helper. The char_text helpers edit a char buffer in place and return a
 * pointer to it. The std_text helpers return new strings. Case changes follow the charset given to
 * the ANSI code page through platform::SetCodePageCharset, so the tests set a double-byte page and
 * UTF-8, then clear the charset.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/utility/char_text.h"
#include "foundation/utility/std_text.h"
#include "platform/codepage.h"

namespace {

TEST(UtilCharText, TrimCaseEraseAndLineBreaks) {
  struct Case {
    const char* in;
    const char* trimmed;
  } trims[] = {{"   ", ""}, {"\t\r\n a b \x1f", "a b"}, {"", ""}, {"x", "x"}};
  for (const auto& c : trims) {
    std::string buffer = c.in;
    // TrimA trims in place and returns a pointer into the buffer. Control bytes such as 0x1F count
    // as blanks.
    EXPECT_STREQ(libutil::TrimA(buffer.data()), c.trimmed) << c.in;
  }

  std::string lines = "a\r\nb\nc\r";
  // Each CR and LF is dropped, whether paired or alone.
  EXPECT_STREQ(libutil::RemoveLineBreaks(lines.data()), "abc");

  // A double-byte page: the byte after a lead stays as it is, and a lead at the end stops the walk.
  platform::SetCodePageCharset(platform::CP_ACP, "GBK");
  // 0x81 is taken as a lead byte, so b is skipped as its trail and stays lower case while c is
  // raised. The NUL at index 4 ends the walk before z.
  std::vector<char> mixed = {'a', '\x81', 'b', 'c', '\0', 'z', '\0'};
  EXPECT_STREQ(libutil::UpperCaseMbcs(mixed.data()), "A\x81" "bC");
  EXPECT_EQ(mixed[5], 'z');
  // 0x90 leads, but its trail is the NUL, so the walk stops there and never reaches Q.
  std::vector<char> cut = {'A', '\x90', '\0', 'Q', '\0'};
  EXPECT_STREQ(libutil::LowerCaseMbcs(cut.data()), "a\x90");
  EXPECT_EQ(cut[3], 'Q');
  // UTF-8: a character is as long as its sequence, and no byte of a sequence is ASCII.
  const struct {
    const char* charset;
    const char* in;
    const char* upper;
    const char* lower;
  } utf8[] = {
      {"UTF-8", "\xE4\xB8\xAD" "abc", "\xE4\xB8\xAD" "ABC", "\xE4\xB8\xAD" "abc"},
      {"utf8", "x\xC3\xA9y\xF0\x9F\x98\x80z", "X\xC3\xA9Y\xF0\x9F\x98\x80Z", "x\xC3\xA9y\xF0\x9F\x98\x80z"},
      {"UTF-8", "\xE4" "aB", "\xE4" "AB", "\xE4" "ab"},  // a sequence cut short by ASCII
      {"UTF-8", "\x80Q\xFFq", "\x80Q\xFFQ", "\x80q\xFFq"},   // bytes that start nothing
  };
  // Multi-byte sequences are skipped whole, so only ASCII letters change case. The charset names
  // UTF-8 and utf8 are both taken.
  for (const auto& c : utf8) {
    platform::SetCodePageCharset(platform::CP_ACP, c.charset);
    std::string upper = c.in, lower = c.in;
    EXPECT_STREQ(libutil::UpperCaseMbcs(upper.data()), c.upper) << c.in;
    EXPECT_STREQ(libutil::LowerCaseMbcs(lower.data()), c.lower) << c.in;
  }
  // Clears the charset so later tests do not run under UTF-8.
  platform::SetCodePageCharset(platform::CP_ACP, "");

  std::string erase = "abcdef";
  EXPECT_STREQ(libutil::EraseFront(erase.data(), 2), "cdef");
  // Erasing 100 from the four-character cdef writes only a terminator at index 0, so d from the
  // first erase stays at index 1.
  EXPECT_STREQ(libutil::EraseFront(erase.data(), 100), "");
  EXPECT_EQ(erase[1], 'd');  // nothing beyond the text was read or moved
}

TEST(UtilCharText, SanitizeFileNamesAndPaths) {
  char out[64];
  // With true, the surrounding spaces are trimmed and * and ? become spaces. The multi-byte bytes,
  // the braces and the dot pass through.
  libutil::SanitizeFileNameA(" a*b?c\xC3\xA9{}.txt ", out, true);
  EXPECT_STREQ(out, "a b c\xC3\xA9{}.txt");
  // With false nothing is trimmed, so the spaces that replace < and > remain.
  libutil::SanitizeFileNameA("<x>", out, false);
  EXPECT_STREQ(out, " x ");

  struct Case {
    const char* in;
    const char* out;
  } paths[] = {
      {"C:\\dir/a b", "C:\\dir/a b"},
      {"C:\\a:b", "C:\\a_b"},
      {":a", "_a"},
      {"/tmp/a|b*c", "/tmp/a_b_c"},
  };
  // Both separator kinds and a colon at index 1 are kept. Any other colon, and each | and *,
  // becomes an underscore.
  for (const auto& c : paths) {
    libutil::SanitizePathA(c.in, out);
    EXPECT_STREQ(out, c.out) << c.in;
  }
}

TEST(UtilCharText, HexRoundTripAndEdges) {
  const unsigned char bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF};
  char hex[13];
  // Each byte becomes two upper-case digits, then a NUL follows, so 6 bytes need 13 characters.
  libutil::BytesToHexA(bytes, hex, sizeof(bytes));
  EXPECT_STREQ(hex, "00017F80ABFF");
  unsigned char back[6];
  libutil::HexToBytesA(hex, back, sizeof(back));
  EXPECT_EQ(0, memcmp(bytes, back, sizeof(bytes)));
  libutil::HexToBytesA("00017f80abff", back, sizeof(back));  // lower case reads alike
  EXPECT_EQ(0, memcmp(bytes, back, sizeof(bytes)));

  // A null source writes only the terminator.
  libutil::BytesToHexA(nullptr, hex, 3);
  EXPECT_STREQ(hex, "");

  // A text shorter than the output: never read past it; a lone digit is its byte's value.
  unsigned char four[4] = {9, 9, 9, 9};
  // AB gives 0xAB, the lone C gives 0x0C, and the two bytes with no digits left become 0.
  libutil::HexToBytesA("ABC", four, 4);
  EXPECT_EQ(four[0], 0xAB);
  EXPECT_EQ(four[1], 0x0C);
  EXPECT_EQ(four[2], 0);
  EXPECT_EQ(four[3], 0);
  // A null text sets the whole output to zero.
  libutil::HexToBytesA(nullptr, four, 4);
  EXPECT_EQ(four[0] | four[1] | four[2] | four[3], 0);

  // The padded form aligns the digits to the end: ABC reads as 0ABC, so two zeros come first, then
  // 0x0A and 0xBC.
  libutil::HexToBytesPadded("ABC", four, 4);
  EXPECT_EQ(four[0], 0);
  EXPECT_EQ(four[1], 0);
  EXPECT_EQ(four[2], 0x0A);
  EXPECT_EQ(four[3], 0xBC);

  EXPECT_EQ(libutil::HexValueFast('a'), 10);
  EXPECT_EQ(libutil::HexValueFast('F'), 15);
  EXPECT_EQ(libutil::HexValueFast('7'), 7);
  // HexValueA returns 16 for a character that is not a hex digit.
  EXPECT_EQ(libutil::HexValueA('G'), 16);
  EXPECT_EQ(libutil::HexDigitUpper(11), 'B');

  const char buffer[] = "xxabcab";
  // The first match, at offset 2, is returned.
  EXPECT_EQ(libutil::FindBytes(buffer, "ab", 7), buffer + 2);
  EXPECT_EQ(libutil::FindBytes(buffer, "abc", 4), nullptr);  // the needle must fit within len
  EXPECT_EQ(libutil::FindBytes(buffer, "zz", 7), nullptr);
}

TEST(UtilStdText, LeftAndRightChars) {
  struct Case {
    int n;
    const char* left;
    const char* right;
  } cases[] = {
      {0, "", ""},           {2, "ab", "ef"},        {6, "abcdef", "abcdef"}, {10, "abcdef", "abcdef"},
      {-2, "cdef", "abcd"},  {-6, "", ""},           {-8, "cdef", "abcd"},
  };
  // A positive n takes that many characters from its end, capped at the length. A negative n drops
  // -n characters from the other end, so -6 leaves nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(libutil::LeftChars("abcdef", c.n), c.left) << c.n;
    EXPECT_EQ(libutil::RightChars("abcdef", c.n), c.right) << c.n;
  }
  EXPECT_EQ(libutil::LeftChars("", 3), "");
  EXPECT_EQ(libutil::RightChars("", -3), "");
}

TEST(UtilStdText, TrimsTestsCaseAndPaths) {
  std::string t = " \t a b \n";
  EXPECT_EQ(libutil::TrimmedCopy(t), "a b");
  EXPECT_EQ(libutil::TrimLeftStd(t), "a b \n");
  EXPECT_EQ(libutil::TrimRightStd(t), "a b");
  EXPECT_TRUE(libutil::StartsWith("abc", "ab"));
  EXPECT_FALSE(libutil::StartsWith("a", "ab"));
  EXPECT_TRUE(libutil::EndsWith("abc", "bc"));
  EXPECT_FALSE(libutil::EndsWith("c", "bc"));
  EXPECT_EQ(libutil::CompareNoCase("ABC", "abc"), 0);
  EXPECT_LT(libutil::CompareNoCase("abc", "ABD"), 0);
  EXPECT_EQ(libutil::ToUpperStd("aB1"), "AB1");
  // A space becomes +, & becomes %26 and ~ stays; decoding reverses both.
  EXPECT_EQ(libutil::UrlEncodeStd("a b&c~"), "a+b%26c~");
  EXPECT_EQ(libutil::UrlDecodeStd("a+b%26c"), "a b&c");

  struct Case {
    const char* in;
    const char* out;
  } slashes[] = {{"a\\b\\", "a\\b/"}, {"a/b/", "a/b/"}, {"a/b", "a/b/"}, {"", "/"}};
  // Only a final backslash becomes a slash and a missing final slash is added, so an empty text
  // gives /.
  for (const auto& c : slashes) EXPECT_EQ(libutil::EnsureTrailingSlash(c.in), c.out) << c.in;

  std::string parent = "unchanged";
  // A path with no separator leaves parent untouched. Otherwise parent gets everything up to and
  // including the last separator of either kind.
  libutil::GetParentPathStd("file", &parent);
  EXPECT_EQ(parent, "unchanged");
  libutil::GetParentPathStd("a/b\\c", &parent);
  EXPECT_EQ(parent, "a/b\\");
}

TEST(UtilStdText, UuidTexts) {
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    // All sixteen ids must be 36 characters of lower-case hex and dashes, with a dash at index 8,
    // and no two may be equal.
    const std::string id = libutil::CreateUuidString();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
    EXPECT_EQ(id[8], '-');
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 16u);
}

}  // namespace
