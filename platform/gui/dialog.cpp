// Dialogs from templates, the modal loop and the dialog manager's default behaviour.
//
// A template is a "DIALOG" resource of text lines:
//   style 0x80880000        window style
//   exstyle 0x0             extended style
//   size 311 177 dlu        width and height, in "px" or dialog units ("dlu")
//   title Some title
//   control ID CLASS X Y W H STYLE TEXT   an item, in the template's units (after "size")
#include <sstream>
#include <vector>

#include "platform/codepage.h"
#include "platform/resources.h"
#include "platform/gui/window_internal.h"

namespace platform {
namespace detail {
HWND CreateDialogWindow(DWORD style, DWORD exStyle, const std::wstring& title, RECT rect,
                        HWND owner, WNDPROC proc, DLGPROC dialogProc);
}
using namespace detail;

namespace {

// Dialog units of the dialogs' 8-point font: 4 horizontal units per average character
// width (6 px) and 8 vertical units per character height (13 px).
constexpr int kBaseUnitX = 6, kBaseUnitY = 13;

struct DialogTemplate {
  DWORD style = WS_POPUP;
  DWORD exStyle = 0;
  int width = 0;
  int height = 0;
  std::wstring title;
  struct Item {
    int id = 0;
    std::wstring className;
    RECT rect;
    DWORD style = 0;
    std::wstring text;
  };
  std::vector<Item> items;
};

bool LoadTemplate(const wchar_t* name, DialogTemplate* out) {
  const int id = ResourceId(name);
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (id < 0 || !FindResourceData("DIALOG", id, &data, &size)) return false;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  bool dlu = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "style" || key == "exstyle") {
      std::string value;
      fields >> value;
      (key == "style" ? out->style : out->exStyle) = static_cast<DWORD>(std::stoul(value, nullptr, 0));
    } else if (key == "size") {
      std::string units;
      fields >> out->width >> out->height >> units;
      dlu = units == "dlu";
      if (dlu) {
        out->width = out->width * kBaseUnitX / 4;
        out->height = out->height * kBaseUnitY / 8;
      }
    } else if (key == "control") {
      DialogTemplate::Item item;
      std::string cls, style, rest;
      int x = 0, y = 0, w = 0, h = 0;
      fields >> item.id >> cls >> x >> y >> w >> h >> style;
      std::getline(fields, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      if (dlu) {
        x = x * kBaseUnitX / 4, w = w * kBaseUnitX / 4;
        y = y * kBaseUnitY / 8, h = h * kBaseUnitY / 8;
      }
      item.className = MultiByteToWide(CP_UTF8, cls);
      item.rect = RECT{x, y, x + w, y + h};
      item.style = static_cast<DWORD>(std::stoul(style, nullptr, 0));
      item.text = MultiByteToWide(CP_UTF8, rest);
      out->items.push_back(item);
    } else if (key == "title") {
      std::string rest;
      std::getline(fields, rest);
      if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
      out->title = MultiByteToWide(CP_UTF8, rest);
    }
  }
  return out->width > 0 && out->height > 0;
}

LRESULT DialogWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = nullptr;
  if (auto window = Find(hwnd)) proc = window->dialogProc;
  const INT_PTR handled = proc ? proc(hwnd, message, wParam, lParam) : 0;
  if (message == WM_INITDIALOG) return handled;
  if (handled) return handled;
  switch (message) {
    case WM_CLOSE:
      // An unhandled close becomes Cancel.
      PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
      return 0;
    case WM_NEXTDLGCTL:
      if (HWND next = GetNextDlgTabItem(hwnd, GetFocus(), wParam ? 1 : 0)) {
        SetFocus(next);
        SelectAllOnTab(next);
      }
      return 0;
    case DM_GETDEFID: {
      // A template's BS_DEFPUSHBUTTON item.
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      for (const auto& window : AllWindows()) {
        if (window->parent == hwnd && window->className == L"button" && (window->style & 0xF) == BS_DEFPUSHBUTTON) {
          return MAKELPARAM(window->id, DC_HASDEFID);
        }
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// box: a modal box over its owner, marked so before anything may show it.
HWND CreateFromTemplate(const wchar_t* name, HWND owner, DLGPROC proc, LPARAM param, bool* visible, bool box = false) {
  DialogTemplate tpl;
  if (!LoadTemplate(name, &tpl)) return nullptr;
  HWND hwnd = CreateDialogWindow(tpl.style, tpl.exStyle, tpl.title, RECT{0, 0, tpl.width, tpl.height},
                                 owner, DialogWindowProc, proc);
  if (!hwnd) return nullptr;
  if (box) MarkBox(hwnd);
  for (const auto& item : tpl.items) {
    CreateWindowExW(0, item.className.c_str(), item.text.c_str(), WS_CHILD | WS_VISIBLE | item.style,
                    item.rect.left, item.rect.top, item.rect.right - item.rect.left,
                    item.rect.bottom - item.rect.top, hwnd,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), nullptr, nullptr);
  }
  SendMessageW(hwnd, WM_INITDIALOG, 0, param);
  *visible = (tpl.style & WS_VISIBLE) != 0;
  return hwnd;
}

}  // namespace

INT_PTR DialogBoxParamW(HINSTANCE, const wchar_t* templateName, HWND owner, DLGPROC proc, LPARAM param) {
  auto ownerTop = TopLevel(owner, nullptr);
  HWND ownerHwnd = ownerTop ? ownerTop->handle : nullptr;
  const HWND focusBefore = GetFocus();
  // The owner takes no input while the modal box is up.
  const bool disabledOwner = ownerHwnd && IsWindowEnabled(ownerHwnd);
  if (disabledOwner) EnableWindow(ownerHwnd, 0);
  bool visible = false;
  // An owned modal dialog is a box; one without an owner is a program's main window.
  HWND dialog = CreateFromTemplate(templateName, ownerHwnd, proc, param, &visible, ownerHwnd != nullptr);
  if (!dialog) {
    if (disabledOwner) EnableWindow(ownerHwnd, 1);
    return -1;
  }
  auto window = Find(dialog);
  auto ended = [&] {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    // A dialog destroyed without EndDialog ends its loop too.
    return !window || window->dialogEnded || !Find(dialog);
  };
  if (!ended()) {
    // Focus first, then show: a focus placed after the display gave the keyboard to another
    // program would stay in a dialog without the keyboard.
    auto focusTop = TopLevel(GetFocus(), nullptr);
    if (!focusTop || focusTop->handle != dialog) SetFocus(dialog);
    ShowWindow(dialog, SW_SHOW);
  }
  while (!ended()) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loop sees it too
      break;
    }
    if (!IsDialogMessageW(dialog, &msg)) DispatchMessageW(&msg);
  }
  if (disabledOwner) EnableWindow(ownerHwnd, 1);
  ReturnFocus(ownerHwnd, focusBefore);
  const INT_PTR result = window ? window->dialogResult : -1;
  DestroyWindow(dialog);
  return result;
}

HWND CreateDialogParamW(HINSTANCE, const wchar_t* templateName, HWND owner, DLGPROC proc, LPARAM param) {
  bool visible = false;
  HWND dialog = CreateFromTemplate(templateName, owner, proc, param, &visible);
  if (dialog && visible) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto window = Find(dialog);
  if (!window || !window->isDialog) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    if (window->dialogEnded) return 1;
    window->dialogEnded = true;
    window->dialogResult = result;
  }
  // A modeless dialog only disappears; a modal one is destroyed by its loop, which the
  // posted message wakes to check the flag.
  if (GetWindowThread(dialog) == std::this_thread::get_id()) ShowWindow(dialog, SW_HIDE);
  PostMessageW(dialog, WM_NULL, 0, 0);
  return 1;
}

void detail::SelectAllOnTab(HWND control) {
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> stops;
  int at = -1;
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  for (const auto& window : AllWindows()) {
    if (window->parent != dialog) continue;
    if (window->handle == control) at = static_cast<int>(stops.size());
    const bool usable = (window->style & WS_TABSTOP) && (window->style & WS_VISIBLE) && !(window->style & WS_DISABLED);
    // The control itself stays in the ring: from it the search starts.
    if (usable || window->handle == control) stops.push_back(window->handle);
  }
  const int count = static_cast<int>(stops.size());
  if (count == 0) return nullptr;
  const int step = previous ? count - 1 : 1;
  int i = at >= 0 ? at : (previous ? 0 : count - 1);
  for (int tries = 0; tries < count; ++tries) {
    i = (i + step) % count;
    if (stops[static_cast<size_t>(i)] == control) continue;
    return stops[static_cast<size_t>(i)];
  }
  return nullptr;
}

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return 0;
  auto top = TopLevel(msg->hwnd, nullptr);
  if (!top || top->handle != dialog) return 0;
  const bool down = msg->message == WM_KEYDOWN;
  const WPARAM key = msg->wParam;
  const bool tab = down ? key == VK_TAB : key == L'\t';
  const bool escape = down ? key == VK_ESCAPE : key == 0x1B;
  const bool enter = down ? key == VK_RETURN : key == L'\r';
  if (!tab && !escape && !enter) return 0;
  const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, key, reinterpret_cast<LPARAM>(msg));
  if (code & DLGC_WANTALLKEYS) return 0;
  if (tab) {
    if ((code & DLGC_WANTTAB) || (msg->lParam & kKeyControlBit)) return 0;
    if (down) SendMessageW(dialog, WM_NEXTDLGCTL, (msg->lParam & kKeyShiftBit) ? 1 : 0, 0);
    return 1;
  }
  if (enter && msg->hwnd != dialog && (GetWindowLongPtrW(msg->hwnd, GWL_STYLE) & ES_WANTRETURN)) return 0;
  if (!down) return 1;  // the character of a key taken on its way down
  int id = IDCANCEL;
  if (enter) {
    // A focused push button is the default; else the dialog names it.
    const LRESULT answer = (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                               ? MAKELPARAM(static_cast<int>(GetWindowLongPtrW(msg->hwnd, GWLP_ID)), DC_HASDEFID)
                               : SendMessageW(dialog, DM_GETDEFID, 0, 0);
    id = HIWORD(static_cast<uintptr_t>(answer)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(answer)) : IDOK;
  }
  HWND control = GetDlgItem(dialog, id);
  // A disabled default button takes no Enter.
  if (enter && control && !IsWindowEnabled(control)) return 1;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
  return 1;
}

}  // namespace platform
