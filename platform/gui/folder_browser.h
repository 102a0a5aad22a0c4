// The folder browser: a small modal box of the layer's own that asks for a folder. It lists
// the sub-folders of one folder at a time (the first row, "..", is the folder above) above a
// path field that follows the selected row and can be typed into; OK takes the field when it
// names a folder, and otherwise says in a message box that the folder does not exist. The
// callback gets BFFM_INITIALIZED once the box exists and may answer with BFFM_SETSELECTIONW
// to preselect a folder. With an owner, the owner takes no input while the box is up. Tests
// answer without showing it (SetFolderBrowserAnswer).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/gui/window.h"

namespace platform {

struct ITEMIDLIST;  // a chosen folder; free it with CoTaskMemFree
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using BFFCALLBACK = int (*)(HWND hwnd, UINT message, LPARAM lParam, LPARAM data);
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SETSELECTIONW = 0x467;  // wParam TRUE: lParam is the path text
constexpr UINT BIF_RETURNONLYFSDIRS = 0x1, BIF_NEWDIALOGSTYLE = 0x40;
constexpr int MAX_PATH = 260;

// The box's caption (in the system's language, as its buttons) and its parts by control id
// (GetDlgItem on the box); its buttons are IDOK and IDCANCEL. The list answers LB_GETCOUNT,
// LB_GETTEXT, LB_GETCURSEL, LB_GETTOPINDEX and LB_GETITEMRECT.
const wchar_t* FolderBrowserCaption();
constexpr int kFolderBrowserPromptId = 100, kFolderBrowserListId = 101, kFolderBrowserPathId = 102;

struct BROWSEINFOW {
  HWND hwndOwner = nullptr;
  PIDLIST_ABSOLUTE pidlRoot = nullptr;
  wchar_t* pszDisplayName = nullptr;  // MAX_PATH characters: the chosen folder's name
  const wchar_t* lpszTitle = nullptr;
  UINT ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;
  LPARAM lParam = 0;
  int iImage = 0;
};

// Null when the user cancels.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// Copies the folder's path (at most MAX_PATH characters with the terminator).
BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE item, wchar_t* path);
void CoTaskMemFree(void* memory);

// The test answer: given the selection the callback made (empty when none), the folder
// chosen, or nothing for Cancel. An empty function shows the dialog again.
using FolderBrowserAnswer = std::function<std::optional<std::wstring>(const std::wstring& selection)>;
void SetFolderBrowserAnswer(FolderBrowserAnswer answer);

}  // namespace platform
