// Names, keys and URL text are ASCII matters whatever the locale the process runs under (the
// input method sets LC_CTYPE from the environment): under a Turkish character type 'I' still
// lowers to 'i', and under a Latin-1 one a UTF-8 byte is still no letter to leave unescaped.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "foundation/identifiers.h"
#include "foundation/string_helpers.h"
#include "foundation/utility/std_text.h"
#include "platform/process.h"
#include "tests/support/private_locale.h"
#include "tests/support/skip_for_want_of.h"

namespace {

TEST(AsciiFolding, OptionWordsAndNamesFoldIToIUnderATurkishLocale) {
  PrivateLocale turkish("tr_TR.UTF-8");
  if (!turkish.Ok()) return SkipForWantOf(turkish.Error());
  ASSERT_NE(std::tolower('I'), 'i') << "not a Turkish character type";

  platform::SetExecutablePathOverride("/tmp/LumenixSetup_WIN_INFO_12_SRC_ID.EXE");
  std::string option, source;
  ParseSetupFileName(&option, &source);
  platform::SetExecutablePathOverride("");
  EXPECT_EQ(option, "win_info");
  EXPECT_EQ(source, "src_id");

  EXPECT_EQ(libutil::ToLowerStd("EXFAT INFO"), "exfat info");
  EXPECT_EQ(libutil::ToUpperStd("ntfs info"), "NTFS INFO");
  EXPECT_EQ(libutil::CompareNoCase("LUMENIX", "lumenix"), 0);
}

TEST(AsciiFolding, UrlEncodingEscapesEveryByteBeyondAsciiUnderALatin1Locale) {
  PrivateLocale latin1("de_DE.ISO-8859-1");
  if (!latin1.Ok()) return SkipForWantOf(latin1.Error());
  ASSERT_TRUE(std::isalnum(0xE9)) << "not a Latin-1 character type";
  EXPECT_EQ(UrlEncode("/opt/\xC3\xA9t\xC3\xA9 a"), "%2Fopt%2F%C3%A9t%C3%A9+a");
}

}  // namespace
