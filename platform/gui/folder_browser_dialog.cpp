#include "platform/gui/folder_browser_dialog.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/folder_browser.h"
#include "platform/gui/system_box_texts.h"

namespace platform::detail {
namespace {

constexpr int kWidth = 440, kListHeight = 232, kGap = 8, kPathHeight = 26;

}  // namespace

FolderBrowserDialog::FolderBrowserDialog(std::wstring prompt)
    : SmallDialog(CurrentSystemBoxTexts().browseForFolder, std::move(prompt),
                  {{IDOK, CurrentSystemBoxTexts().ok}, {IDCANCEL, CurrentSystemBoxTexts().cancel}}, IDOK, IDCANCEL) {}

// The parts go with the window while the list they call into still exists.
FolderBrowserDialog::~FolderBrowserDialog() { Destroy(); }

HWND FolderBrowserDialog::Create(HWND owner) {
  HWND hwnd = SmallDialog::Create(owner, kWidth, kListHeight + kGap + kPathHeight, kFolderBrowserPromptId);
  if (!hwnd) return nullptr;
  const RECT room = ContentRect();
  if (!list_.Create(hwnd, RECT{room.left, room.top, room.right, room.top + kListHeight}, kFolderBrowserListId, Font())) {
    return nullptr;
  }
  path_ = AddControl(L"edit", WS_VISIBLE | WS_BORDER | WS_TABSTOP,
                     RECT{room.left, room.bottom - kPathHeight, room.right, room.bottom}, kFolderBrowserPathId);
  if (!path_) return nullptr;
  RECT text{4, 5, room.right - room.left - 4, kPathHeight - 3};
  SendMessageW(path_, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&text));
  return hwnd;
}

std::optional<std::wstring> FolderBrowserDialog::Ask() {
  // Listed only now: a preselected folder has been listed already, and is not listed twice.
  if (list_.Folder().empty()) {
    const char* home = std::getenv("HOME");
    list_.Open(home && *home == '/' ? home : "/", "");
  }
  if (Run(list_.Window()) != IDOK) return std::nullopt;
  std::wstring chosen = Typed();
  if (chosen.empty()) return std::nullopt;
  return chosen;
}

std::wstring FolderBrowserDialog::Typed() const {
  const std::wstring typed = GetWindowTextString(path_);
  if (typed.empty() || typed.front() == L'/') return typed;
  const std::wstring folder = FromNativePath(list_.Folder());
  return folder == L"/" ? L"/" + typed : folder + L"/" + typed;
}

bool FolderBrowserDialog::MayFinish(int id) {
  if (id != IDOK) return true;
  const std::wstring typed = Typed();
  // The caller's own folder taken unchanged (an install path not made yet) is no typing to
  // refuse: the box closes and chooses nothing, as before.
  if (typed.empty() || typed == preselected_ || IsDirectoryOrLinkToOne(ToNativePath(typed))) return true;
  const SystemBoxTexts& texts = CurrentSystemBoxTexts();
  MessageBoxW(Window(), (typed + L"\n\n" + texts.noSuchFolder).c_str(), texts.browseForFolder, MB_OK | MB_ICONERROR);
  // Back to the field, its text selected, to be typed over.
  SetFocus(path_);
  SendMessageW(path_, EM_SETSEL, 0, -1);
  return false;
}

bool FolderBrowserDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == BFFM_SETSELECTIONW && wParam && lParam) {
    preselected_ = reinterpret_cast<const wchar_t*>(lParam);
    list_.ShowPath(ToNativePath(preselected_));
    // The field shows the folder as the caller named it, also one that is not there (yet).
    SetWindowTextW(path_, preselected_.c_str());
    *result = 1;
    return true;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == kFolderBrowserListId && HIWORD(wParam) == LBN_SELCHANGE) {
    SetWindowTextW(path_, FromNativePath(list_.SelectedPath()).c_str());
    *result = 0;
    return true;
  }
  return false;
}

bool FolderBrowserDialog::OnKey(const MSG& msg) {
  const HWND list = list_.Window();
  switch (msg.wParam) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      // The field has one line: its arrows and page keys move in the list.
      if (msg.hwnd != path_) return false;
      SendMessageW(list, WM_KEYDOWN, msg.wParam, msg.lParam);
      return true;
    case VK_RETURN:
      // In the list Enter goes into the selected folder; elsewhere it is OK.
      if (msg.hwnd != list) return false;
      DispatchMessageW(&msg);
      return true;
    default:
      return false;
  }
}

}  // namespace platform::detail
