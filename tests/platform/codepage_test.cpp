/*
 * Tests conversion between wide and byte strings: separate charsets for the ANSI and OEM pages,
 * UTF-8 beyond the basic plane, and replacement of input that cannot convert.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

class CodePageTest : public ::testing::Test {
 protected:
  // Both pages are set back after each test so one test's charset does not carry into the next.
  void TearDown() override {
    platform::SetCodePageCharset(platform::CP_ACP, "");
    platform::SetCodePageCharset(platform::CP_OEMCP, "");
  }
};

TEST_F(CodePageTest, AnsiAndOemPagesStayApart) {
  platform::SetCodePageCharset(platform::CP_ACP, "CP1252");
  platform::SetCodePageCharset(platform::CP_OEMCP, "CP437");
  const std::wstring text = L"\u00e9\u20ac";  // é €
  EXPECT_EQ(platform::WideToMultiByte(platform::CP_ACP, text), "\xE9\x80");
  // CP437 has é at 0x82 and no euro sign.
  EXPECT_EQ(platform::WideToMultiByte(platform::CP_OEMCP, text), "\x82?");
  EXPECT_EQ(platform::MultiByteToWide(platform::CP_ACP, std::string("\xE9")), L"\u00e9");
  EXPECT_EQ(platform::MultiByteToWide(platform::CP_OEMCP, std::string("\x82")), L"\u00e9");
}

TEST_F(CodePageTest, Utf8RoundTripOutsideTheBasicPlane) {
  const std::wstring text = L"a\U0001F600\u4e2d";
  const std::string utf8 = platform::WideToMultiByte(platform::CP_UTF8, text);
  // U+1F600 takes four UTF-8 bytes, and the round trip must rebuild it whole.
  EXPECT_EQ(utf8, "a\xF0\x9F\x98\x80\xE4\xB8\xAD");
  EXPECT_EQ(platform::MultiByteToWide(platform::CP_UTF8, utf8), text);
}

TEST_F(CodePageTest, InvalidInputIsReplacedAndConversionGoesOn) {
  // The stray 0xFF becomes U+FFFD and the following 'b' still converts.
  EXPECT_EQ(platform::MultiByteToWide(platform::CP_UTF8, std::string("a\xFF" "b")), L"a\uFFFDb");
  platform::SetCodePageCharset(platform::CP_ACP, "ASCII");
  EXPECT_EQ(platform::WideToMultiByte(platform::CP_ACP, std::wstring(L"x\u00e9y")), "x?y");
}

}  // namespace
