/*
 * Keeps the user-interface texts: per-id raw pointers into the language tables, and finished
 * copies in which the product-name placeholder is replaced. InitUiLanguage picks the language,
 * layers the English rows under the chosen language's rows and builds the finished texts under the
 * exclusive lock; lookups then only read under the shared lock and return pointers into pools that
 * keep every string. GetUiTextWithName finishes a text with a caller's name on demand and keeps it
 * in its own pool.
 */
#include "setup/texts/ui_text.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "foundation/debug_switch.h"
#include "foundation/log.h"
#include "foundation/string_helpers.h"
#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/system.h"
#include "setup/texts/ui_text_tables.h"

namespace {

const wchar_t kPlaceholder[] = L"__PRODUCT_NAME__";

// The finished texts are built once per initialisation, so lookups from the dialog's
// install, paint and render threads only read. Finished texts live in pools that never
// shrink: a pointer handed out stays valid, also across a second initialisation.
struct UiTextState {
  std::shared_mutex mutex;                        // maps, names, widths, pool
  std::map<int, const wchar_t*> rawUi;            // chosen language, English where it has none
  std::map<int, const wchar_t*> rawEnglish;
  std::map<int, const wchar_t*> finishedUi;       // placeholder replaced by the stored name
  std::map<int, const wchar_t*> finishedEnglish;
  std::set<std::wstring> pool;
  std::wstring productName = L"Demo";
  bool productNameSet = false;
  std::string languageName;
  std::string languageCode;
  const int32_t* widths = nullptr;

  std::mutex namedMutex;                          // GetUiTextWithName's own storage
  std::set<std::wstring> namedPool;
};

// Never destroyed: worker threads may still look texts up while the process exits.
UiTextState& State() {
  static UiTextState* state = new UiTextState;
  return *state;
}

std::wstring Finish(const wchar_t* raw, const std::wstring& name) {
  // A null raw text finishes as an empty string.
  std::wstring text = raw ? raw : L"";
  ReplaceAllW(text, kPlaceholder, name);
  return text;
}

// Under the exclusive lock. Rows apply in order, so a later row of the same id wins.
void ApplyRows(std::map<int, const wchar_t*>& map, UiTextTable table, size_t rows) {
  if (!table) return;
  // Rows beyond kUiTextCount are ignored, so a larger count cannot read past that many entries.
  const size_t n = rows < static_cast<size_t>(kUiTextCount) ? rows : static_cast<size_t>(kUiTextCount);
  for (size_t i = 0; i < n; ++i) map[table[i].id] = table[i].text;
}

// Under the exclusive lock.
void RebuildFinished(UiTextState& s, const std::map<int, const wchar_t*>& raw, std::map<int, const wchar_t*>& finished) {
  finished.clear();
  for (const auto& [id, text] : raw) {
    // Equal finished texts share one pool entry, and so one pointer.
    finished[id] = s.pool.insert(Finish(text, s.productName)).first->c_str();
  }
}

const wchar_t* Lookup(const std::map<int, const wchar_t*>& map, int id) {
  const auto it = map.find(id);
  // An unknown id gives kUnknownUiText, never null.
  return it == map.end() ? kUnknownUiText : it->second;
}

uint16_t ReadTestLanguage(uint16_t langId) {
  const std::wstring path = GetDebugConfigPath();
  // No config path, no file or a value of 0 each keep the given language.
  if (path.empty()) return langId;
  const std::string native = platform::ToNativePath(path);
  if (!platform::PathExists(native)) return langId;
  const int value = platform::GetPrivateProfileInt("root", "setup_test_language", 0, native);
  return value != 0 ? static_cast<uint16_t>(value) : langId;
}

}  // namespace

int InitUiLanguage(const wchar_t* productName, uint16_t language) {
  UiTextState& s = State();
  // 0 means the system default language; the debug INI file's setup_test_language then overrides
  // either.
  uint16_t langId = language != 0 ? language : platform::GetSystemDefaultLangID();
  langId = ReadTestLanguage(langId);
  const UiLanguageChoice choice = ChooseUiLanguage(langId);
  WriteLog(choice.logFormat, static_cast<int>(langId));

  size_t count = 0;
  // The first table is taken as English; rawUi gets it before the chosen language, so that
  // language's rows override it and the ids it lacks stay English.
  const UiLanguageTable& english = GetUiLanguageTables(&count)[0];
  std::unique_lock lock(s.mutex);
  // Only the first non-null name is stored; a later call with another name keeps the first, though
  // the texts are still rebuilt.
  if (productName && !s.productNameSet) {
    s.productName = productName;
    s.productNameSet = true;
  }
  // The maps are not cleared, so rows from an earlier initialisation or ApplyUiTextTable stay
  // unless a row overwrites them.
  ApplyRows(s.rawUi, english.rows, english.rowCount);
  ApplyRows(s.rawEnglish, english.rows, english.rowCount);
  ApplyRows(s.rawUi, choice.language->rows, choice.language->rowCount);
  s.languageName = choice.language->name;
  s.languageCode = choice.language->code;
  s.widths = choice.language->widths;
  RebuildFinished(s, s.rawUi, s.finishedUi);
  RebuildFinished(s, s.rawEnglish, s.finishedEnglish);
  return 1;
}

void ApplyUiTextTable(UiTextTable table, size_t rows) {
  if (!table) return;
  UiTextState& s = State();
  std::unique_lock lock(s.mutex);
  ApplyRows(s.rawUi, table, rows);
  // Only the UI texts change; the English ones keep their rows.
  RebuildFinished(s, s.rawUi, s.finishedUi);
}

const wchar_t* GetUiText(int id) {
  UiTextState& s = State();
  std::shared_lock lock(s.mutex);
  return Lookup(s.finishedUi, id);
}

const wchar_t* GetEnglishUiText(int id) {
  UiTextState& s = State();
  std::shared_lock lock(s.mutex);
  return Lookup(s.finishedEnglish, id);
}

const wchar_t* GetUiTextWithName(int id, const wchar_t* name) {
  if (!name) return GetUiText(id);
  UiTextState& s = State();
  const wchar_t* raw = nullptr;
  {
    std::shared_lock lock(s.mutex);
    const auto it = s.rawUi.find(id);
    if (it == s.rawUi.end()) return kUnknownUiText;
    raw = it->second;  // constant table data
  }
  // Finishing runs outside both locks and only the pool insert takes namedMutex; the same id and
  // name give back the same pointer.
  std::wstring text = Finish(raw, name);
  std::lock_guard lock(s.namedMutex);
  return s.namedPool.insert(std::move(text)).first->c_str();
}

std::string GetUiLanguageCode() {
  UiTextState& s = State();
  std::shared_lock lock(s.mutex);
  return s.languageCode;
}

std::string GetUiLanguageName() {
  UiTextState& s = State();
  std::shared_lock lock(s.mutex);
  return s.languageName;
}

int GetUiLayoutWidth(int index) {
  UiTextState& s = State();
  std::shared_lock lock(s.mutex);
  // Only indices 0 to 5 are read; an index out of range, or no language chosen yet, gives 0.
  if (!s.widths || index < 0 || index > 5) return 0;
  return s.widths[index];
}

bool IsJapaneseSystem() { return (platform::GetSystemDefaultLangID() & 0x3FF) == 0x11; }

// The pools are kept, so pointers handed out earlier stay valid after a reset.
void ResetUiTextForTesting() {
  UiTextState& s = State();
  std::unique_lock lock(s.mutex);
  s.rawUi.clear();
  s.rawEnglish.clear();
  s.finishedUi.clear();
  s.finishedEnglish.clear();
  s.productName = L"Demo";
  s.productNameSet = false;
  s.languageName.clear();
  s.languageCode.clear();
  s.widths = nullptr;
}
