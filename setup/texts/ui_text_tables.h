// The compiled-in UI text tables, one per language, and the languages they belong to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "setup/texts/ui_text.h"

struct UiLanguageTable {
  const char* code;  // "ENU", "CHS", ...
  const char* name;  // English name of the language
  UiTextTable rows;
  size_t rowCount;
  int32_t widths[6];  // licence box, licence link, Join box, experience link, Install button, spare
};

#define LUMENIX_DECLARE_UI_TABLE(suffix) \
  extern const UiTextRow kUiText##suffix[]; \
  extern const size_t kUiText##suffix##Rows;

LUMENIX_DECLARE_UI_TABLE(Enu)
LUMENIX_DECLARE_UI_TABLE(Chs)
LUMENIX_DECLARE_UI_TABLE(Cht)
LUMENIX_DECLARE_UI_TABLE(Jpn)
LUMENIX_DECLARE_UI_TABLE(Fra)
LUMENIX_DECLARE_UI_TABLE(Ger)
LUMENIX_DECLARE_UI_TABLE(Rus)
LUMENIX_DECLARE_UI_TABLE(Csy)
LUMENIX_DECLARE_UI_TABLE(Esp)
LUMENIX_DECLARE_UI_TABLE(Hun)
LUMENIX_DECLARE_UI_TABLE(Ita)
LUMENIX_DECLARE_UI_TABLE(Nld)
LUMENIX_DECLARE_UI_TABLE(Nor)
LUMENIX_DECLARE_UI_TABLE(Pol)
LUMENIX_DECLARE_UI_TABLE(Bra)
LUMENIX_DECLARE_UI_TABLE(Sve)

#undef LUMENIX_DECLARE_UI_TABLE

// The sixteen languages; the first is English.
const UiLanguageTable* GetUiLanguageTables(size_t* count);

// The language a LANGID chooses, and its log line ("Language is EN, id = %d").
struct UiLanguageChoice {
  const UiLanguageTable* language;
  const char* logFormat;
};
UiLanguageChoice ChooseUiLanguage(uint16_t langId);
