/*
 * These tests cover ReadVersionTextInto, which splits a version resource into the version, the
 * display label and the build date stored in the setup info, and which turns "official" into the
 * UI language's word. They also cover the countdown that starts the install. The fixture resets
 * the UI texts and starts them in one language, then clears the resource overrides so that no case
 * sees another case's text.
 */
#include "setup/dialog/version_text.h"

#include <gtest/gtest.h>

#include "foundation/text_conversion.h"
#include "package/setup_info.h"
#include "platform/resources.h"
#include "setup/dialog/countdown.h"
#include "setup/texts/ui_text.h"
#include "tests/support/temp_home.h"

namespace {

class VersionTextTest : public ::testing::Test {
 protected:
  // GetUiText needs an initialised language, so the texts are reset first and then initialised
  // fresh for each test.
  void SetUp() override {
    ResetUiTextForTesting();
    InitUiLanguage(L"Lumenix", 0x0409);
  }
  void TearDown() override {
    platform::ClearResourceOverrides();
    ResetUiTextForTesting();
  }

  TempHome home_;  // the language choice reads a file in the Documents folder, which it makes when missing
};

// The version is the first blank-separated word and needs at least six bytes: "2.4.18" passes,
// while "2.4.1" fails and touches no output. A parenthesised part that is not a plain date clears
// the build date; with no parentheses at all, "old" stays.
TEST_F(VersionTextTest, Table) {
  struct Case {
    const char* name;
    bool present;
    std::string text;
    bool ok;
    std::string version, label, date;
  };
  const Case cases[] = {
      {"full", true, "2.4.1.8 official (03/02/2024)", true, "2.4.1.8", "2.4.1.8 official (03/02/2024)",
       "03/02/2024"},
      {"runs of blanks", true, "2.4.1.8   official  (03/02/2024)", true, "2.4.1.8",
       "2.4.1.8   official  (03/02/2024)", "03/02/2024"},
      {"version only", true, "2.4.1.8", true, "2.4.1.8", "2.4.1.8", "old"},
      {"six bytes", true, "2.4.18", true, "2.4.18", "2.4.18", "old"},
      {"five bytes", true, "2.4.1", false, "keep", "keep", "old"},
      {"missing", false, "", false, "keep", "keep", "old"},
      {"not a date", true, "2.4.1.8 official (soon)", true, "2.4.1.8", "2.4.1.8 official (soon)", ""},
      {"overlong date", true, "2.4.1.8 official (03/02/2024-build-0001)", true, "2.4.1.8",
       "2.4.1.8 official (03/02/2024-build-0001)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ClearResourceOverrides();
    if (c.present) {
      platform::OverrideResource("txt", 504, c.text);
    } else {
      // An empty override is read the same as a missing resource.
      platform::OverrideResource("txt", 504, "");
    }
    SetupInfo info;
    // Setting "old" first shows whether the call rewrote the build date.
    info.SetText(SetupInfo::kBuildDateAt, SetupInfo::kBuildDateWidth, "old");
    std::string version = "keep", label = "keep";
    EXPECT_EQ(ReadVersionTextInto(true, &info, &version, &label), c.ok);
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(label, c.label);
    EXPECT_EQ(info.BuildDate(), c.date);
  }
}

// With false, the text is taken from resource 503 rather than 504, a null info is accepted, and
// the label's "official" is replaced by UI text 55 of the chosen language.
TEST_F(VersionTextTest, OfficialInTheUiLanguageAndPackageChoice) {
  ResetUiTextForTesting();
  InitUiLanguage(L"Lumenix", 0x0407);
  platform::OverrideResource("txt", 503, "1.2.3.4 official");
  platform::OverrideResource("txt", 504, "9.9.9.9 official");
  std::string version, label;
  ASSERT_TRUE(ReadVersionTextInto(false, nullptr, &version, &label));
  EXPECT_EQ(version, "1.2.3.4");
  EXPECT_EQ(label, "1.2.3.4 " + WideToAnsi(GetUiText(55)));
  EXPECT_NE(WideToAnsi(GetUiText(55)), "official");
}

// The countdown state is global, so it is reset before and after; the 31 ticks run from 30 down to
// 0, and only the last one starts the install.
TEST(Countdown, ThirtyOneTicks) {
  TempHome home;
  ResetUiTextForTesting();
  InitUiLanguage(L"Lumenix", 0x0409);
  ResetCountdownForTesting();
  for (int shown = 30; shown >= 0; --shown) {
    const CountdownTick tick = NextCountdownTick();
    EXPECT_EQ(tick.label, L"Installation will start automatically in " + std::to_wstring(shown) + L" seconds.");
    EXPECT_EQ(tick.startInstall, shown == 0);
  }
  ResetCountdownForTesting();
  ResetUiTextForTesting();
}

}  // namespace
