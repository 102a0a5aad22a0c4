// The folder browser: the small dialog with an edit field holding the folder's path.
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/folder_browser.h"
#include "platform/shell.h"
#include "platform/gui/small_dialog.h"

namespace platform {

struct ITEMIDLIST {
  std::wstring path;
};

namespace {

std::mutex g_answerMutex;
FolderBrowserAnswer g_answer;
WNDPROC g_dialogProc = nullptr;

// The dialog takes BFFM_SETSELECTIONW into its edit field.
LRESULT BrowserProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BFFM_SETSELECTIONW && wParam && lParam) {
    auto* dialog = reinterpret_cast<detail::SmallDialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (dialog && dialog->Edit()) SetWindowTextW(dialog->Edit(), reinterpret_cast<const wchar_t*>(lParam));
    return 1;
  }
  return CallWindowProcW(g_dialogProc, hwnd, message, wParam, lParam);
}

}  // namespace

void SetFolderBrowserAnswer(FolderBrowserAnswer answer) {
  std::lock_guard<std::mutex> lock(g_answerMutex);
  g_answer = std::move(answer);
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  if (!info) return nullptr;
  detail::SmallDialog dialog(L"Browse For Folder", info->lpszTitle ? info->lpszTitle : L"",
                             {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}}, IDOK, IDCANCEL);
  HWND hwnd = dialog.Create(info->hwndOwner, true);
  if (!hwnd) return nullptr;
  g_dialogProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(BrowserProc));
  if (info->lpfn) info->lpfn(hwnd, BFFM_INITIALIZED, 0, info->lParam);
  const std::wstring selection = GetWindowTextString(dialog.Edit());

  std::optional<std::wstring> chosen;
  FolderBrowserAnswer answer;
  {
    std::lock_guard<std::mutex> lock(g_answerMutex);
    answer = g_answer;
  }
  if (answer) {
    chosen = answer(selection);
  } else if (dialog.Run() == IDOK) {
    chosen = GetWindowTextString(dialog.Edit());
  }
  dialog.Destroy();
  // Only an existing folder is an answer.
  if (!chosen || chosen->empty() || !IsDirectory(ToNativePath(*chosen))) return nullptr;
  while (chosen->size() > 1 && (chosen->back() == L'/' || chosen->back() == L'\\')) chosen->pop_back();
  if (info->pszDisplayName) {
    const size_t slash = chosen->find_last_of(L"/\\");
    const std::wstring name = slash == std::wstring::npos ? *chosen : chosen->substr(slash + 1);
    std::wcsncpy(info->pszDisplayName, name.c_str(), MAX_PATH - 1);
    info->pszDisplayName[MAX_PATH - 1] = 0;
  }
  return new ITEMIDLIST{*chosen};
}

BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE item, wchar_t* path) {
  if (!item || !path) return 0;
  if (item->path.size() >= static_cast<size_t>(MAX_PATH)) {
    path[0] = 0;
    return 0;
  }
  std::wcscpy(path, item->path.c_str());
  return 1;
}

void CoTaskMemFree(void* memory) { delete static_cast<ITEMIDLIST*>(memory); }

}  // namespace platform
