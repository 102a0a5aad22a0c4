// The installer's UI texts by id (0-87) in the chosen language, the language's code
// and name for the statistics, and the per-language layout widths of the dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One row of a language table.
struct UiTextRow {
  int32_t id;
  const wchar_t* text;
};

// A language table: a constant array of rows, read with its row count.
using UiTextTable = const UiTextRow*;

// The highest id plus one; no more rows than this are read from a table.
inline constexpr int kUiTextCount = 88;

// Answer of every lookup of an id without a text.
inline constexpr const wchar_t* kUnknownUiText = L"UnKnow";

// Chooses and loads the UI language. The first product name given is kept for the
// "__PRODUCT_NAME__" placeholder ("Demo" until then); a language of 0 means the system
// default language. The debug switch "setup_test_language" overrides either. Returns 1.
int InitUiLanguage(const wchar_t* productName, uint16_t language);

// The id's text in the chosen language with the product name in place; "UnKnow" when
// the id has no text or no language is chosen yet. The pointer stays valid for the
// life of the process, and lookups are safe from any thread.
const wchar_t* GetUiText(int id);
// The same with an explicit name for the placeholder; a null name means the stored one.
const wchar_t* GetUiTextWithName(int id, const wchar_t* name);
// The id's English text with the stored product name, whatever the chosen language.
const wchar_t* GetEnglishUiText(int id);

// Three-letter code ("ENU", "CHS", ...); empty until a language is chosen.
std::string GetUiLanguageCode();
// English name of the chosen language ("English", "Chinese(Simplified)", ...).
std::string GetUiLanguageName();
// The chosen language's width at index 0-5; 0 before a language is chosen or outside 0-5.
int GetUiLayoutWidth(int index);

// True on a Japanese system, whatever language the UI uses.
bool IsJapaneseSystem();

// Writes a table's rows into the UI text map (later rows win); at most 88 rows are read.
// A null table does nothing.
void ApplyUiTextTable(UiTextTable table, size_t rows);

// Forgets the chosen language, the maps and the product name (tests). Pointers handed
// out earlier stay valid.
void ResetUiTextForTesting();
