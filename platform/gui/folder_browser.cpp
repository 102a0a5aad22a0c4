// The folder browser: the answer tests inject, else the box, and the chosen folder's item.
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/folder_browser_dialog.h"
#include "platform/gui/system_box_texts.h"

namespace platform {

// A chosen folder is only its wide path. SHBrowseForFolderW makes one with new, and CoTaskMemFree
// deletes it.
struct ITEMIDLIST {
  std::wstring path;
};

namespace {

// The test answer, read and written only while this mutex is held.
std::mutex g_answerMutex;
FolderBrowserAnswer g_answer;

}  // namespace

const wchar_t* FolderBrowserCaption() { return detail::CurrentSystemBoxTexts().browseForFolder; }

void SetFolderBrowserAnswer(FolderBrowserAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_answer = std::move(answer);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  if (!info) return nullptr;
  detail::FolderBrowserDialog box(info->lpszTitle ? info->lpszTitle : L"");
  HWND hwnd = box.Create(info->hwndOwner);
  if (!hwnd) return nullptr;
  // The callback runs after Create and before anything asks, so a folder it preselects with
  // BFFM_SETSELECTIONW reaches both Ask and the test answer.
  if (info->lpfn) info->lpfn(hwnd, BFFM_INITIALIZED, 0, info->lParam);

  std::optional<std::wstring> chosen;
  FolderBrowserAnswer answer;
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    // The answer is copied under the lock and called after it is released, so an answer that calls
    // SetFolderBrowserAnswer itself does not block on the mutex.
    answer = g_answer;
  }
  if (answer) {
    chosen = answer(box.Preselected());
  } else {
    chosen = box.Ask();
  }
  box.Destroy();
  // Only an existing folder (or a link to one) is an answer.
  if (!chosen || chosen->empty() || !IsDirectoryOrLinkToOne(ToNativePath(*chosen))) return nullptr;
  while (chosen->size() > 1 && (chosen->back() == L'/' || chosen->back() == L'\\')) chosen->pop_back();
  if (info->pszDisplayName) {
    const size_t slash = chosen->find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? *chosen : chosen->substr(slash + 1);
    // A longer name is cut to MAX_PATH - 1 characters, and the next line always ends it.
    std::wcsncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
    info->pszDisplayName[MAX_PATH - 1] = 0;
  }
  return new ITEMIDLIST{*chosen};
}

BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE item, wchar_t* path) {
  if (!item || !path) return 0;
  // A path of MAX_PATH characters or more leaves no room for its terminator, so the buffer gets an
  // empty string and the call fails.
  if (item->path.size() >= static_cast<size_t>(MAX_PATH)) {
    path[0] = 0;
    return 0;
  }
  std::wcscpy(path, item->path.c_str());
  return 1;
}

void CoTaskMemFree(void* memory) { delete static_cast<ITEMIDLIST*>(memory); }

}  // namespace platform
