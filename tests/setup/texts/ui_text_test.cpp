/*
 * Tests how the setup UI text module picks a language table from an explicit language id, the
 * system default or a debug-ini override. They also cover text lookups by id, English fallback,
 * product-name substitution, applying extra rows, the lifetime of returned pointers, lookups
 * during re-initialisation and the consistency of the static tables. The fixture resets the module
 * before and after each test so no language or name leaks between tests. It routes log output into
 * `lines_` through `CaptureLine`, and forces the system language id to 0x0409 unless a test
 * changes it.
 */
#include "setup/texts/ui_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/debug_switch.h"
#include "foundation/log.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "setup/product/product_config.h"
#include "setup/texts/ui_text_tables.h"
#include "tests/support/temp_home.h"

namespace {

// A plain global because the log callback is a bare function pointer with no user data. It is
// non-null only between SetUp and TearDown, so a log call outside a test is dropped.
std::vector<std::string>* g_logLines = nullptr;
void CaptureLine(const char* text) {
  if (g_logLines) g_logLines->push_back(text);
}

class UiTextTest : public ::testing::Test {
 protected:
  // Reset comes first so texts or a product name kept from an earlier test cannot decide this one.
  // The 0x0409 override makes a language argument of 0 mean English here.
  void SetUp() override {
    ResetUiTextForTesting();
    g_logLines = &lines_;
    GetLog()->SetCallback(CaptureLine);
    platform::SetSystemDefaultLangIDOverride(0x0409);
  }
  // Undoes SetUp: the callback is detached before the vector it writes to goes away, and the
  // module is reset again so the next test starts empty.
  void TearDown() override {
    GetLog()->SetCallback(nullptr);
    g_logLines = nullptr;
    platform::SetSystemDefaultLangIDOverride(0);
    ResetUiTextForTesting();
  }
  // The ini lives under the temporary home's Documents folder, which is created first. An ASSERT
  // failure here only leaves this helper, not the calling test.
  void WriteDebugIni(const std::string& body) {
    ASSERT_TRUE(platform::MakeDirectory(home_ / "Documents"));
    ASSERT_TRUE(WriteFileBytes(platform::ToNativePath(GetDebugConfigPath()), body));
  }

  TempHome home_;
  std::vector<std::string> lines_;
};

// For each id, init must return 1, pick the table code and name, and log exactly one line. That
// line names the requested id even when it falls back: 0x0412 has no table, so it gets ENU yet
// logs id 1042. Width 5 is 180 in every table, while 6 and -1 give 0, so the valid width indices
// run from 0 to 5.
TEST_F(UiTextTest, LanguageIdChoosesTableCodeNameAndLogLine) {
  const struct {
    uint16_t langId;
    const char* code;
    const char* name;
    const char* log;
    int width0;
  } cases[] = {
      {0x0804, "CHS", "Chinese(Simplified)", "Language is CHS(JianTi), id = 2052", 52},
      {0x0404, "CHT", "Chinese(Traditional)", "Language is ZH(FanTi), id = 1028", 52},
      {0x0C04, "CHT", "Chinese(Traditional)", "Language is ZH(FanTi), id = 3076", 52},
      {0x1004, "CHT", "Chinese(Traditional)", "Language is ZH(FanTi), id = 4100", 52},
      {0x1404, "CHT", "Chinese(Traditional)", "Language is ZH(FanTi), id = 5124", 52},
      {0x0403, "ESP", "Spanish", "Language is CATALA(XiBanYa), id = 1027", 80},
      {0x0C0A, "ESP", "Spanish", "Language is SPANISH(XiBanYa), id = 3082", 80},
      {0x0405, "CSY", "Czech", "Language is CZ(JieKe), id = 1029", 90},
      {0x0407, "GER", "German", "Language is DE(DeGuo), id = 1031", 105},
      {0x040C, "FRA", "French", "Language is FR(FaGuo), id = 1036", 85},
      {0x040E, "HUN", "Hungarian", "Language is HU(XiongYaLi), id = 1038", 100},
      {0x0410, "ITA", "Italian", "Language is IT(YiDaLi), id = 1040", 90},
      {0x0411, "JPN", "Japanese", "Language is JP(RiBen), id = 1041", 52},
      {0x0413, "NLD", "Dutch", "Language is NL(HeLan), id = 1043", 103},
      {0x0414, "NOR", "Norwegian", "Language is NO(NuoWei), id = 1044", 65},
      {0x0814, "NOR", "Norwegian", "Language is NO(NuoWei), id = 2068", 65},
      {0x0415, "POL", "Polish", "Language is PL(BoLan), id = 1045", 85},
      {0x0416, "BRA", "Portuguese", "Language is PT(PuTaoYa), id = 1046", 75},
      {0x0816, "BRA", "Portuguese", "Language is PT(PuTaoYa), id = 2070", 75},
      {0x0419, "RUS", "Russian", "Language is RU(ErLuoSi), id = 1049", 88},
      {0x041D, "SVE", "Swedish", "Language is SVE(RuiDian), id = 1053", 93},
      {0x0409, "ENU", "English", "Language is EN, id = 1033", 75},
      {0x0412, "ENU", "English", "Language is EN, id = 1042", 75},  // Korean has no table
  };
  for (const auto& c : cases) {
    // Hex trace, so a failing case prints the id as, for example, 804.
    SCOPED_TRACE(testing::Message() << std::hex << c.langId);
    // Each case starts from an empty module; otherwise the previous case's table and name would
    // still be set.
    ResetUiTextForTesting();
    lines_.clear();
    EXPECT_EQ(InitUiLanguage(L"Lumenix", c.langId), 1);
    EXPECT_EQ(GetUiLanguageCode(), c.code);
    EXPECT_EQ(GetUiLanguageName(), c.name);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], c.log);
    EXPECT_EQ(GetUiLayoutWidth(0), c.width0);
    EXPECT_EQ(GetUiLayoutWidth(5), 180);
    EXPECT_EQ(GetUiLayoutWidth(6), 0);
    EXPECT_EQ(GetUiLayoutWidth(-1), 0);
  }
}

// With id 0 the system default, overridden to 0x0407, picks German. The English table stays
// available separately through GetEnglishUiText.
TEST_F(UiTextTest, LanguageZeroTakesTheSystemLanguage) {
  platform::SetSystemDefaultLangIDOverride(0x0407);
  InitUiLanguage(L"Lumenix", 0);
  EXPECT_EQ(GetUiLanguageCode(), "GER");
  EXPECT_EQ(std::wstring(GetUiText(12)), L"Abbrechen");
  EXPECT_EQ(std::wstring(GetEnglishUiText(12)), L"Cancel");
}

// A `setup_test_language` key under [root] replaces both a 0 argument and the explicit 0x0407.
// IsJapaneseSystem follows only the system default id: it turns true once the override is 0x0411,
// with no re-initialisation.
TEST_F(UiTextTest, DebugSwitchOverridesTheLanguageButNotIsJapaneseSystem) {
  platform::SetSystemDefaultLangIDOverride(0x0409);
  WriteDebugIni("[root]\nsetup_test_language=1041\n");
  InitUiLanguage(L"Lumenix", 0);
  EXPECT_EQ(GetUiLanguageCode(), "JPN");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0], "Language is JP(RiBen), id = 1041");
  EXPECT_FALSE(IsJapaneseSystem());

  // It also overrides an explicit language.
  ResetUiTextForTesting();
  InitUiLanguage(L"Lumenix", 0x0407);
  EXPECT_EQ(GetUiLanguageCode(), "JPN");

  platform::SetSystemDefaultLangIDOverride(0x0411);
  EXPECT_TRUE(IsJapaneseSystem());
}

// Three cases that must leave the system language (French) in charge: no ini file at all, a value
// of 0, and the key under a section other than [root].
TEST_F(UiTextTest, DebugSwitchZeroOrMissingChangesNothing) {
  platform::SetSystemDefaultLangIDOverride(0x040C);
  InitUiLanguage(L"Lumenix", 0);  // no Documents folder, no file
  EXPECT_EQ(GetUiLanguageCode(), "FRA");

  ResetUiTextForTesting();
  WriteDebugIni("[root]\nsetup_test_language=0\n");
  InitUiLanguage(L"Lumenix", 0);
  EXPECT_EQ(GetUiLanguageCode(), "FRA");

  ResetUiTextForTesting();
  WriteDebugIni("[other]\nsetup_test_language=1041\n");
  InitUiLanguage(L"Lumenix", 0);
  EXPECT_EQ(GetUiLanguageCode(), "FRA");
}

// Before init, every lookup gives "UnKnow", the code is empty and widths are 0. After init, ids
// outside 0..87 (kUiTextCount is 88) still give "UnKnow", while id 9 resolves.
TEST_F(UiTextTest, UnknownIdsAndLookupsBeforeInitialisation) {
  EXPECT_STREQ(GetUiText(9), L"UnKnow");
  EXPECT_STREQ(GetEnglishUiText(9), L"UnKnow");
  EXPECT_STREQ(GetUiTextWithName(9, L"X"), L"UnKnow");
  EXPECT_EQ(GetUiLanguageCode(), "");
  EXPECT_EQ(GetUiLayoutWidth(0), 0);

  InitUiLanguage(L"Lumenix", 0x0409);
  for (int id : {-1, 88, 1000}) {
    EXPECT_STREQ(GetUiText(id), L"UnKnow") << id;
    EXPECT_STREQ(GetEnglishUiText(id), L"UnKnow") << id;
  }
  EXPECT_STREQ(GetUiText(9), L"Start Lumenix");
}

// A null name leaves the built-in default in the text. Only the first non-null name is kept, so
// "Other" is ignored. GetUiTextWithName substitutes its own name and falls back to the kept name
// on null. The "XXX" in text 52 is left for the caller to fill.
TEST_F(UiTextTest, ProductNamePlaceholder) {
  InitUiLanguage(nullptr, 0x0409);
  EXPECT_STREQ(GetUiText(9), L"Start Demo");  // no name given yet

  ResetUiTextForTesting();
  InitUiLanguage(L"Tarvex Lumenix", 0x0409);
  InitUiLanguage(L"Other", 0x0409);  // only the first name is kept
  EXPECT_STREQ(GetUiText(50), L"Uninstall Tarvex Lumenix");
  EXPECT_STREQ(GetUiTextWithName(50, L"Photon"), L"Uninstall Photon");
  EXPECT_STREQ(GetUiTextWithName(50, nullptr), L"Uninstall Tarvex Lumenix");
  EXPECT_STREQ(GetUiText(52), L"Installation will start automatically in XXX seconds.");
}

// The Norwegian table has 79 of the 88 rows. Each missing id returns the English text with the
// product name already substituted, as id 29 shows.
TEST_F(UiTextTest, NorwegianFallsBackToEnglishForItsMissingRows) {
  InitUiLanguage(L"Lumenix", 0x0414);
  const std::set<int> missing = {28, 29, 53, 56, 57, 58, 74, 75, 79};
  for (int id = 0; id < kUiTextCount; ++id) {
    if (missing.count(id)) {
      EXPECT_STREQ(GetUiText(id), GetEnglishUiText(id)) << id;
    }
  }
  EXPECT_STREQ(GetUiText(29), L"Are you sure you want to remove Lumenix?");
  EXPECT_STREQ(GetUiText(12), L"Avbryt");
}

// Rows are applied in order, so the later duplicate for id 11 wins, and the English table is
// untouched. Reading stops after kUiTextCount rows: the 89th row ("row 89") is never read, so id
// 12 stays "early". A count of 1 reads only the first row, and a null row pointer changes nothing.
TEST_F(UiTextTest, LaterRowsWinAndApplyReadsAtMost88Rows) {
  InitUiLanguage(L"Lumenix", 0x0409);
  std::vector<UiTextRow> rows = {{11, L"first"}, {11, L"second"}};
  ApplyUiTextTable(rows.data(), rows.size());
  EXPECT_STREQ(GetUiText(11), L"second");
  EXPECT_STREQ(GetEnglishUiText(11), L"OK");

  std::vector<UiTextRow> many(kUiTextCount, UiTextRow{12, L"early"});
  many.push_back({12, L"row 89"});
  ApplyUiTextTable(many.data(), many.size());
  EXPECT_STREQ(GetUiText(12), L"early");
  ApplyUiTextTable(rows.data(), 1);  // never more rows than the table holds
  EXPECT_STREQ(GetUiText(11), L"first");
  ApplyUiTextTable(nullptr, 5);
  EXPECT_STREQ(GetUiText(11), L"first");
}

// Pointers handed out earlier must keep their text after more named lookups and after switching to
// French. The module therefore keeps old strings alive instead of overwriting them in place.
TEST_F(UiTextTest, PointersStayValidAcrossLookupsAndReinitialisation) {
  InitUiLanguage(L"Lumenix", 0x0407);
  const wchar_t* german = GetUiText(9);
  const wchar_t* named = GetUiTextWithName(9, L"Photon");
  const wchar_t* english = GetEnglishUiText(9);
  GetUiTextWithName(9, L"Keystone");
  InitUiLanguage(L"Lumenix", 0x040C);
  EXPECT_STREQ(GetUiText(9), L"Lancer Lumenix");
  EXPECT_STREQ(german, L"Lumenix starten");
  EXPECT_STREQ(named, L"Photon starten");
  EXPECT_STREQ(english, L"Start Lumenix");
}

// Four readers repeatedly look up all ids, plain, named and English, while the main thread
// re-initialises through five languages. A null or empty result, or a width 5 other than 180,
// counts as bad.
TEST_F(UiTextTest, ConcurrentLookupsWhileReinitialising) {
  InitUiLanguage(L"Lumenix", 0x0409);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      const std::wstring name = L"Name" + std::to_wstring(t);
      while (!stop) {
        for (int id = 0; id < kUiTextCount; ++id) {
          const wchar_t* a = GetUiText(id);
          const wchar_t* b = GetUiTextWithName(id, name.c_str());
          const wchar_t* c = GetEnglishUiText(id);
          if (!a || !b || !c || !*a || !*b || !*c) ++bad;
          if (GetUiLayoutWidth(5) != 180) ++bad;
        }
      }
    });
  }
  for (uint16_t lang : {0x0407, 0x0411, 0x0414, 0x0804, 0x0409}) InitUiLanguage(L"Lumenix", lang);
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
}

// Counts non-overlapping matches: the search resumes after each match, so "XXXX" holds one "XXX".
size_t CountOf(const std::wstring& text, const std::wstring& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::wstring::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// There are 16 tables with distinct codes, and the first is ENU holding all 88 ids. Each table has
// 88 rows (NOR 79) with unique in-range ids, non-empty texts without a leading space, and
// widths[5] of 180. Each row has the same number of "__PRODUCT_NAME__" and "XXX" placeholders as
// its English row. Rows 44 and 45 must contain the configured web host.
TEST(UiTextTables, EveryTableIsCompleteAndConsistentWithEnglish) {
  size_t count = 0;
  const UiLanguageTable* tables = GetUiLanguageTables(&count);
  ASSERT_EQ(count, 16u);
  ASSERT_STREQ(tables[0].code, "ENU");
  std::map<int, std::wstring> english;
  for (size_t i = 0; i < tables[0].rowCount; ++i) english[tables[0].rows[i].id] = tables[0].rows[i].text;
  ASSERT_EQ(english.size(), static_cast<size_t>(kUiTextCount));
  const std::wstring host = GetCfgWebHostW();
  std::set<std::string> codes;

  for (size_t t = 0; t < count; ++t) {
    const UiLanguageTable& table = tables[t];
    SCOPED_TRACE(table.code);
    codes.insert(table.code);
    const bool norwegian = std::string(table.code) == "NOR";
    EXPECT_EQ(table.rowCount, norwegian ? 79u : 88u);
    EXPECT_EQ(table.widths[5], 180);
    std::set<int> ids;
    for (size_t i = 0; i < table.rowCount; ++i) {
      const UiTextRow& row = table.rows[i];
      SCOPED_TRACE(row.id);
      EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
      ASSERT_TRUE(row.id >= 0 && row.id < kUiTextCount);
      ASSERT_NE(row.text, nullptr);
      const std::wstring text = row.text;
      EXPECT_FALSE(text.empty());
      // A first non-space position of 0 means the text does not start with a space.
      EXPECT_EQ(text.find_first_not_of(L' '), 0u);
      EXPECT_EQ(CountOf(text, L"__PRODUCT_NAME__"), CountOf(english[row.id], L"__PRODUCT_NAME__"));
      EXPECT_EQ(CountOf(text, L"XXX"), CountOf(english[row.id], L"XXX"));
      if (row.id == 44 || row.id == 45) {
        EXPECT_NE(text.find(host), std::wstring::npos);
      }
    }
    if (norwegian) {
      for (int id : {28, 29, 53, 56, 57, 58, 74, 75, 79}) EXPECT_EQ(ids.count(id), 0u) << id;
    }
  }
  EXPECT_EQ(codes.size(), 16u);
}

// Locale strings map to language ids through the platform, and ChooseUiLanguage turns an id into a
// table. Several ids share a table: pt_PT uses BRA, nn_NO uses NOR and ca_ES uses ESP. "C" maps to
// 0x0409.
TEST(LocaleLanguageTable, LocalesOfEveryTableMapToTheirIds) {
  const struct {
    const char* locale;
    uint16_t langId;
    const char* code;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407, "GER"}, {"ja_JP.UTF-8", 0x0411, "JPN"}, {"pt_BR", 0x0416, "BRA"},
      {"pt_PT.UTF-8", 0x0816, "BRA"}, {"nb_NO", 0x0414, "NOR"},       {"nn_NO.UTF-8", 0x0814, "NOR"},
      {"zh_CN.UTF-8", 0x0804, "CHS"}, {"zh_TW", 0x0404, "CHT"},       {"zh_HK.UTF-8", 0x0C04, "CHT"},
      {"ca_ES.UTF-8", 0x0403, "ESP"}, {"es_ES.UTF-8", 0x0C0A, "ESP"}, {"fr_FR.UTF-8", 0x040C, "FRA"},
      {"cs_CZ.UTF-8", 0x0405, "CSY"}, {"hu_HU", 0x040E, "HUN"},       {"it_IT.UTF-8", 0x0410, "ITA"},
      {"nl_NL.UTF-8", 0x0413, "NLD"}, {"pl_PL.UTF-8", 0x0415, "POL"}, {"ru_RU.UTF-8", 0x0419, "RUS"},
      {"sv_SE.UTF-8", 0x041D, "SVE"}, {"en_US.UTF-8", 0x0409, "ENU"}, {"C", 0x0409, "ENU"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::LangIdFromLocale(c.locale), c.langId) << c.locale;
    EXPECT_STREQ(ChooseUiLanguage(c.langId).language->code, c.code) << c.locale;
  }
}

}  // namespace
