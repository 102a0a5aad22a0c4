/*
 * Picks the built-in box texts for the system's default language. The language id is split into
 * its primary language and sublanguage. Chinese is settled by the sublanguage between two fixed
 * sets, every other primary language is looked up in a small table, and English answers for the
 * rest. The answer refers to constant storage, so it stays valid for the program's life and is
 * never freed.
 */
#include "platform/gui/system_box_texts.h"

#include <cstdint>

#include "platform/system.h"

namespace platform::detail {
namespace {

// One table row: a single set of texts serves every sublanguage of its primary language.
struct Language {
  uint16_t primary;  // the LANGID's primary language
  SystemBoxTexts texts;
};

// The answer for any primary language neither the table nor the Chinese case covers.
constexpr SystemBoxTexts kEnglish{L"OK", L"Cancel", L"Yes", L"No", L"Browse For Folder",
                                  L"This folder does not exist."};
constexpr SystemBoxTexts kSimplifiedChinese{L"确定", L"取消", L"是", L"否", L"浏览文件夹", L"此文件夹不存在。"};
constexpr SystemBoxTexts kTraditionalChinese{L"確定", L"取消", L"是", L"否", L"瀏覽資料夾", L"此資料夾不存在。"};
// Searched front to back. Each primary language appears once, and Chinese is absent because
// CurrentSystemBoxTexts settles it before the search.
constexpr Language kLanguages[] = {
    {0x07, {L"OK", L"Abbrechen", L"Ja", L"Nein", L"Ordner suchen", L"Dieser Ordner ist nicht vorhanden."}},
    {0x0C, {L"OK", L"Annuler", L"Oui", L"Non", L"Rechercher un dossier", L"Ce dossier n'existe pas."}},
    {0x0A, {L"Aceptar", L"Cancelar", L"Sí", L"No", L"Buscar carpeta", L"Esta carpeta no existe."}},
    {0x10, {L"OK", L"Annulla", L"Sì", L"No", L"Cerca cartella", L"Questa cartella non esiste."}},
    {0x16, {L"OK", L"Cancelar", L"Sim", L"Não", L"Procurar pasta", L"Esta pasta não existe."}},
    {0x13, {L"OK", L"Annuleren", L"Ja", L"Nee", L"Bladeren naar map", L"Deze map bestaat niet."}},
    {0x15, {L"OK", L"Anuluj", L"Tak", L"Nie", L"Przeglądanie w poszukiwaniu folderu", L"Ten folder nie istnieje."}},
    {0x19, {L"ОК", L"Отмена", L"Да", L"Нет", L"Обзор папок", L"Эта папка не существует."}},
    {0x05, {L"OK", L"Storno", L"Ano", L"Ne", L"Procházet složky", L"Tato složka neexistuje."}},
    {0x0E, {L"OK", L"Mégse", L"Igen", L"Nem", L"Tallózás a mappák között", L"Ez a mappa nem létezik."}},
    {0x14, {L"OK", L"Avbryt", L"Ja", L"Nei", L"Bla etter mappe", L"Denne mappen finnes ikke."}},
    {0x1D, {L"OK", L"Avbryt", L"Ja", L"Nej", L"Bläddra efter mapp", L"Den här mappen finns inte."}},
    {0x11, {L"OK", L"キャンセル", L"はい", L"いいえ", L"フォルダーの参照", L"このフォルダーは存在しません。"}},
    {0x12, {L"확인", L"취소", L"예", L"아니요", L"폴더 찾아보기", L"이 폴더가 없습니다."}},
    {0x03, {L"D'acord", L"Cancel·la", L"Sí", L"No", L"Cerca una carpeta", L"Aquesta carpeta no existeix."}},
};

}  // namespace

const SystemBoxTexts& CurrentSystemBoxTexts() {
  // Read on each call; nothing here keeps the answer.
  const uint16_t langId = GetSystemDefaultLangID();
  // A LANGID keeps its primary language in the low 10 bits and its sublanguage in the upper 6. For
  // 0x0804 the primary is 0x004 and the sublanguage 0x0804 >> 10 = 2, which picks the simplified
  // set; 0x0404 gives sublanguage 1 and the traditional set.
  const uint16_t primary = langId & 0x3FF;
  if (primary == 0x04) {
    // Chinese: Taiwan, Hong Kong and Macao write the traditional characters.
    const uint16_t sub = langId >> 10;
    return sub == 0x01 || sub == 0x03 || sub == 0x05 ? kTraditionalChinese : kSimplifiedChinese;
  }
  for (const Language& language : kLanguages) {
    if (language.primary == primary) return language.texts;
  }
  return kEnglish;
}

}  // namespace platform::detail
