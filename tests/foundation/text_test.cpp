/*
 * Tests the text helpers: wide and UTF-8 conversion in both directions, ANSI and OEM conversion
 * through the active code pages, string replace and split, integer detection, URL and Base64
 * coding, and byte-size, duration and clock formatting. Each test feeds fixed inputs and compares
 * them to exact expected strings, mostly by looping over a case table. The ANSI/OEM test sets
 * process-wide code page charsets and resets both to "" at its end, so later tests see the default
 * pages again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/string_helpers.h"
#include "foundation/text_conversion.h"
#include "foundation/time_text.h"
#include "platform/codepage.h"

namespace {

// Each row is checked in both directions, so encoder and decoder must be exact inverses for every
// length of form, from one byte up to U+10FFFF, the last code point.
TEST(TextConversionTest, Utf8EncodesEveryCodePointWhole) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"A", "A"},
      {L"\u00e9", "\xC3\xA9"},
      {L"\u4e2d", "\xE4\xB8\xAD"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideStringToUtf8(c.wide), c.utf8);
    EXPECT_EQ(Utf8StringToWide(c.utf8), c.wide);
  }
  // A lone surrogate is not a character.
  EXPECT_EQ(WideStringToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversionTest, Utf8DecoderSkipsWhatCannotStartOrFinishASequence) {
  // Bytes that can neither start nor finish a sequence are dropped with nothing in their place.
  // The next test differs: there, complete but invalid forms each yield U+FFFD.
  EXPECT_EQ(Utf8StringToWide("a\x80" "b\xFE\xFF" "c"), L"abc");
  EXPECT_EQ(Utf8StringToWide("x\xE4\xB8"), L"x");  // cut short by the end
  // A five-byte lead and its four continuations are consumed together and give a single U+FFFD, so
  // "d" still decodes on its own.
  EXPECT_EQ(Utf8StringToWide("\xF8\x88\x80\x80\x80" "d"), L"\uFFFDd");  // five-byte form consumed
}

// Forms that are well built but hold no character each decode to one U+FFFD.
TEST(TextConversionTest, Utf8DecoderReplacesSurrogatesOverlongFormsAndValuesPastTheLast) {
  const struct {
    const char* utf8;
    const wchar_t* wide;
  } cases[] = {
      {"\xED\xA0\x80", L"\uFFFD"},             // U+D800
      {"\xED\xBF\xBF", L"\uFFFD"},             // U+DFFF
      {"\xED\x9F\xBF", L"\uD7FF"},             // the last before the surrogates
      {"\xC0\xAF", L"\uFFFD"},                 // "/" in two bytes
      {"a\xC0\x80" "b", L"a\uFFFDb"},          // NUL in two bytes
      {"\xC1\xBF", L"\uFFFD"},                 // U+007F in two bytes
      {"\xC2\x80", L"\u0080"},                 // the first real two-byte form
      {"\xE0\x80\xAF", L"\uFFFD"},             // "/" in three bytes
      {"\xE0\x9F\xBF", L"\uFFFD"},             // U+07FF in three bytes
      {"\xE0\xA0\x80", L"\u0800"},
      {"\xF0\x80\x80\xAF", L"\uFFFD"},         // "/" in four bytes
      {"\xF0\x8F\xBF\xBF", L"\uFFFD"},         // U+FFFF in four bytes
      {"\xF0\x90\x80\x80", L"\U00010000"},
      {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"},
      {"\xF4\x90\x80\x80", L"\uFFFD"},         // U+110000
      {"\xF7\xBF\xBF\xBF", L"\uFFFD"},
  };
  // The UTF-8 input is streamed into the failure message so a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(Utf8StringToWide(c.utf8), c.wide) << c.utf8;
}

// Both pages are process-global, which is why the last two calls reset them. In the OEM case,
// U+00E9 maps to one byte while U+4E2D has no mapping in CP437 and becomes "?".
TEST(TextConversionTest, AnsiAndOemFollowTheirOwnPages) {
  platform::SetCodePageCharset(platform::CP_ACP, "CP1252");
  platform::SetCodePageCharset(platform::CP_OEMCP, "CP437");
  EXPECT_EQ(WideToAnsi(L"\u00e9"), "\xE9");
  EXPECT_EQ(WideStringToOem(L"\u00e9"), "\x82");
  std::string oem;
  WideToOem(L"\u00e9\u4e2d", &oem);
  EXPECT_EQ(oem, "\x82?");
  // AnsiToWide stops at the embedded NUL, while AnsiStringToWide keeps the full length of 3.
  EXPECT_EQ(AnsiToWide(std::string("a\0b", 3)), L"a");
  EXPECT_EQ(AnsiStringToWide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));
  EXPECT_EQ(AnsiToUtf8("\xE9"), "\xC3\xA9");
  EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xE9");
  platform::SetCodePageCharset(platform::CP_ACP, "");
  platform::SetCodePageCharset(platform::CP_OEMCP, "");
}

// ReplaceAll edits its argument in place and also returns it. Replacing "a" by "aa" gives six a's
// rather than looping, so scanning resumes after each inserted text. An empty search string leaves
// the text as it is.
TEST(StringHelpersTest, ReplaceAndSplit) {
  std::string text = "aaa";
  EXPECT_EQ(ReplaceAll(text, "a", "aa"), "aaaaaa");
  EXPECT_EQ(text, "aaaaaa");
  std::string unchanged = "abc";
  EXPECT_EQ(ReplaceAll(unchanged, "", "x"), "abc");
  EXPECT_EQ(ReplaceAllCopy("abcabc", "abc", ""), "");
  EXPECT_EQ(ReplaceAllCopy("aaa", "a", "aa"), "aaaaaa");
  std::wstring wide = L"Install __PRODUCT_NAME__ now";
  EXPECT_EQ(ReplaceAllW(wide, L"__PRODUCT_NAME__", L"Tarvex Lumenix"), L"Install Tarvex Lumenix now");
  // When the URL already has a "?", the new query goes directly after it and the old query follows
  // behind "&".
  EXPECT_EQ(AppendUrlQuery("http://h/p", "a=1"), "http://h/p?a=1");
  EXPECT_EQ(AppendUrlQuery("http://h/p?v=", "a=1"), "http://h/p?a=1&v=");

  std::vector<std::string> pieces{"kept"};
  // SplitString appends to the vector instead of clearing it and returns only the number it added.
  // Each character of the delimiter string separates, and empty pieces are dropped, so "a__b_"
  // adds 2. An empty text or empty delimiter set adds 0.
  EXPECT_EQ(SplitString(&pieces, "a__b_", "_"), 2);
  EXPECT_EQ(pieces, (std::vector<std::string>{"kept", "a", "b"}));
  pieces.clear();
  EXPECT_EQ(SplitString(&pieces, "a-b_c", "-_"), 3);
  EXPECT_EQ(SplitString(&pieces, "", "_"), 0);
  EXPECT_EQ(SplitString(&pieces, "abc", ""), 0);
  // SplitWString keeps empty pieces between separators and before a leading one, but not after a
  // trailing one.
  EXPECT_EQ(SplitWString(L"a;;b;", L";"), (std::vector<std::wstring>{L"a", L"", L"b"}));
  EXPECT_EQ(SplitWString(L";a", L";"), (std::vector<std::wstring>{L"", L"a"}));
  EXPECT_TRUE(SplitWString(L"", L";").empty());
}

// Surrounding spaces and one sign are accepted, and the value must fit a signed 32-bit int.
// 2147483647 is the largest such value and 2147483648 is one past it. Hex, decimals, trailing
// letters and blank text are rejected.
TEST(StringHelpersTest, IntegerTest) {
  const struct {
    const char* text;
    bool integer;
  } cases[] = {{" 42 ", true},  {"-7", true},          {"+3", true},  {"4.2", false},
               {"42a", false},  {"", false},            {"0x10", false}, {"2147483647", true},
               {"2147483648", false}, {"-2147483649", false}, {"   ", false}};
  for (const auto& c : cases) EXPECT_EQ(IsIntegerString(c.text), c.integer) << "'" << c.text << "'";
}

TEST(StringHelpersTest, UrlEncoding) {
  // Space becomes "+", while "~", "-", "_" and "." stay as they are. Any other byte, including one
  // above 0x7F, becomes "%" plus two uppercase hex digits.
  EXPECT_EQ(UrlEncode("a b&c~"), "a+b%26c~");
  EXPECT_EQ(UrlEncode("\xE9-_."), "%E9-_.");
  EXPECT_EQ(UrlDecode("a+b%26c"), "a b&c");
  EXPECT_EQ(UrlDecode("%4"), "%4");  // "%" near the end reads nothing past it
  EXPECT_EQ(UrlDecode("%"), "%");
}

// Every 3 input bytes become 4 characters, and 1 or 2 leftover bytes are padded with "=": "f"
// gives 2 characters and "==", "fo" gives 3 and "=".
TEST(StringHelpersTest, Base64Rfc4648Vectors) {
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},          {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(c.plain), std::strlen(c.plain)), c.encoded);
    EXPECT_EQ(Base64Decode(c.encoded), c.plain);
  }
  EXPECT_EQ(Base64Decode("Zm9v\nYmFy"), "foo");  // stops at the line break
  EXPECT_EQ(Base64Decode("Zm9vY"), "foo");        // a single leftover character yields nothing
  EXPECT_TRUE(IsBase64Char('+'));
  EXPECT_FALSE(IsBase64Char('='));
}

TEST(TimeTextTest, ByteSizesAndDurations) {
  const struct {
    int32_t bytes;
    const char* text;
  } sizes[] = {{-5, "-5Byte"},          {0, "0Byte"},          {1024, "1024Byte"},
               {1025, "1.00KB"},        {1048576, "1024.00KB"}, {1048577, "1.00MB"},
               {1536 * 1024, "1.50MB"}};
  for (const auto& c : sizes) {
    EXPECT_EQ(FormatByteSize(c.bytes), c.text);
    if (c.bytes >= 0) {
      char buffer[32];
      FormatByteSize(static_cast<uint32_t>(c.bytes), buffer, sizeof buffer);
      EXPECT_STREQ(buffer, c.text);
    }
  }
  // The buffer form writes at most size-1 characters plus a NUL, so 4 bytes hold "1.0" of
  // "1.00MB".
  char small[4];
  FormatByteSize(1048577u, small, sizeof small);  // cut, never overrun
  EXPECT_STREQ(small, "1.0");

  // A negative duration gives "". 3661 = 3600 + 60 + 1 gives 01:01:01, and hours are not wrapped:
  // 360000 s is 100 h.
  EXPECT_EQ(GetDurationText(-1), "");
  EXPECT_EQ(GetDurationText(0), "00:00:00");
  EXPECT_EQ(GetDurationText(3661), "01:01:01");
  EXPECT_EQ(GetDurationText(360000), "100:00:00");
  // The clock text is always 19 characters, with an underscore at index 10.
  const std::string now = GetLocalTimeText();
  EXPECT_EQ(now.size(), 19u);
  EXPECT_EQ(now[10], '_');
}

}  // namespace
