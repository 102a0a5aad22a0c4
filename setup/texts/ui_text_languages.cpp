/*
 * Maps a Windows language id to one of the sixteen compiled-in language tables.
 * GetUiLanguageTables owns a function-local static array whose first entry, English, is also the
 * fallback. FindTable looks a table up by its three-letter code. ChooseUiLanguage splits the id
 * into primary and sub language and returns the table together with a printf-style log line that
 * takes the id.
 */
#include <iterator>
#include <string>

#include "setup/texts/ui_text_tables.h"

// The array is built on the first call and lives for the process, so the returned pointer and
// every code and name string in it stay valid; a null count is allowed.
const UiLanguageTable* GetUiLanguageTables(size_t* count) {
  static const UiLanguageTable kTables[] = {
      {"ENU", "English", kUiTextEnu, kUiTextEnuRows, {75, 165, 55, 320, 240, 180}},
      {"CHT", "Chinese(Traditional)", kUiTextCht, kUiTextChtRows, {52, 95, 52, 170, 180, 180}},
      {"CHS", "Chinese(Simplified)", kUiTextChs, kUiTextChsRows, {52, 95, 52, 170, 180, 180}},
      {"JPN", "Japanese", kUiTextJpn, kUiTextJpnRows, {52, 165, 52, 295, 320, 180}},
      {"FRA", "French", kUiTextFra, kUiTextFraRows, {85, 220, 90, 420, 300, 180}},
      {"GER", "German", kUiTextGer, kUiTextGerRows, {105, 190, 105, 450, 180, 180}},
      {"RUS", "Russian", kUiTextRus, kUiTextRusRows, {88, 360, 143, 400, 180, 180}},
      {"CSY", "Czech", kUiTextCsy, kUiTextCsyRows, {90, 270, 90, 360, 300, 180}},
      {"ESP", "Spanish", kUiTextEsp, kUiTextEspRows, {80, 280, 80, 460, 180, 180}},
      {"HUN", "Hungarian", kUiTextHun, kUiTextHunRows, {100, 220, 110, 410, 180, 180}},
      {"ITA", "Italian", kUiTextIta, kUiTextItaRows, {90, 270, 105, 480, 180, 180}},
      {"NLD", "Dutch", kUiTextNld, kUiTextNldRows, {103, 260, 103, 360, 180, 180}},
      {"NOR", "Norwegian", kUiTextNor, kUiTextNorRows, {65, 130, 75, 360, 200, 180}},
      {"POL", "Polish", kUiTextPol, kUiTextPolRows, {85, 260, 72, 300, 180, 180}},
      {"BRA", "Portuguese", kUiTextBra, kUiTextBraRows, {75, 230, 85, 470, 180, 180}},
      {"SVE", "Swedish", kUiTextSve, kUiTextSveRows, {93, 160, 70, 320, 180, 180}},
  };
  if (count) *count = std::size(kTables);
  return kTables;
}

namespace {

const UiLanguageTable* FindTable(const char* code) {
  size_t count = 0;
  const UiLanguageTable* tables = GetUiLanguageTables(&count);
  for (size_t i = 0; i < count; ++i) {
    // Compares by content rather than by pointer, so a code held in any buffer matches.
    if (std::string(tables[i].code) == code) return &tables[i];
  }
  // An unknown code falls back to the first entry, English, so the result is never null.
  return &tables[0];
}

}  // namespace

UiLanguageChoice ChooseUiLanguage(uint16_t langId) {
  // In a LANGID the low 10 bits are the primary language and the high 6 the sublanguage: 0x0804
  // gives primary 0x04 and sub 2, so CHS, while 0x0404 gives sub 1, which falls through to CHT.
  const unsigned primary = langId & 0x3FF;
  const unsigned sub = langId >> 10;
  switch (primary) {
    // Primary 0x03 has no table of its own and shares the Spanish table with 0x0A; only the log
    // line tells the two apart.
    case 0x03: return {FindTable("ESP"), "Language is CATALA(XiBanYa), id = %d"};
    case 0x04:
      if (sub == 2) return {FindTable("CHS"), "Language is CHS(JianTi), id = %d"};
      // Every Chinese sublanguage other than 2 gets the Traditional table, not only sub 1.
      return {FindTable("CHT"), "Language is ZH(FanTi), id = %d"};
    case 0x05: return {FindTable("CSY"), "Language is CZ(JieKe), id = %d"};
    case 0x07: return {FindTable("GER"), "Language is DE(DeGuo), id = %d"};
    case 0x0A: return {FindTable("ESP"), "Language is SPANISH(XiBanYa), id = %d"};
    case 0x0C: return {FindTable("FRA"), "Language is FR(FaGuo), id = %d"};
    case 0x0E: return {FindTable("HUN"), "Language is HU(XiongYaLi), id = %d"};
    case 0x10: return {FindTable("ITA"), "Language is IT(YiDaLi), id = %d"};
    case 0x11: return {FindTable("JPN"), "Language is JP(RiBen), id = %d"};
    case 0x13: return {FindTable("NLD"), "Language is NL(HeLan), id = %d"};
    case 0x14: return {FindTable("NOR"), "Language is NO(NuoWei), id = %d"};
    case 0x15: return {FindTable("POL"), "Language is PL(BoLan), id = %d"};
    case 0x16: return {FindTable("BRA"), "Language is PT(PuTaoYa), id = %d"};
    case 0x19: return {FindTable("RUS"), "Language is RU(ErLuoSi), id = %d"};
    case 0x1D: return {FindTable("SVE"), "Language is SVE(RuiDian), id = %d"};
    // Any primary language without a case, English and 0 included, gets the English table and the
    // plain EN log line.
    default: return {FindTable("ENU"), "Language is EN, id = %d"};
  }
}
