// The list view (report rows of text), the list box (lines of text) and the push button.
// Their contents live here, keyed by window, and are only touched on the window's thread
// (messages from other threads are carried over to it); the lock guards the map itself.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/list_controls_internal.h"

namespace platform::detail {
namespace {

// Per-window contents: columns holds the list view's header texts and rows its cells.
struct ListData {
  std::vector<std::wstring> columns;
  std::vector<std::vector<std::wstring>> rows;  // list view: cells; list box: one cell a row
};

// Function-local statics, so the mutex and map are built on first use from any thread.
std::mutex& DataMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<HWND, std::shared_ptr<ListData>>& DataMap() {
  static std::map<HWND, std::shared_ptr<ListData>> map;
  return map;
}

// Only WM_CREATE passes create; other messages get null for an unknown window. The lock covers
// only the lookup. The returned shared_ptr keeps the data alive even if Forget erases the entry
// meanwhile.
std::shared_ptr<ListData> Data(HWND hwnd, bool create) {
  std::lock_guard<std::mutex> lock(DataMutex());
  auto& map = DataMap();
  auto it = map.find(hwnd);
  if (it != map.end()) return it->second;
  if (!create) return nullptr;
  auto data = std::make_shared<ListData>();
  map[hwnd] = data;
  return data;
}

// Run on WM_NCDESTROY, so the entry goes away with the window.
void Forget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(DataMutex());
  DataMap().erase(hwnd);
}

// Copies a cell into a caller's buffer the way the text getters do; the characters copied.
int CopyOut(const std::wstring& text, wchar_t* buffer, int maxCount) {
  // Truncates to leave room for the terminator: "hello" with maxCount 4 copies "hel" and returns
  // 3.
  if (!buffer || maxCount <= 0) return 0;
  const int n = std::min(static_cast<int>(text.size()), maxCount - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = L'\0';
  return n;
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Data(hwnd, true);
      return 0;
    case WM_NCDESTROY:
      Forget(hwnd);
      return 0;
    case LVM_GETITEMCOUNT: {
      auto data = Data(hwnd, false);
      return data ? static_cast<LRESULT>(data->rows.size()) : 0;
    }
    case LVM_DELETEALLITEMS: {
      if (auto data = Data(hwnd, false)) data->rows.clear();
      // Repaints and reports success even when the window has no data.
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case LVM_INSERTCOLUMNW: {
      auto data = Data(hwnd, false);
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!data || !column) return -1;
      // A position past the end appends: index 9 with 2 columns inserts at 2 and returns 2.
      const size_t at = std::min(static_cast<size_t>(wParam), data->columns.size());
      const std::wstring text = (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : L"";
      data->columns.insert(data->columns.begin() + static_cast<std::ptrdiff_t>(at), text);
      return static_cast<LRESULT>(at);
    }
    case LVM_INSERTITEMW: {
      auto data = Data(hwnd, false);
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // A negative index fails with -1 instead of appending.
      if (!data || !item || item->iItem < 0) return -1;
      const size_t at = std::min(static_cast<size_t>(item->iItem), data->rows.size());
      // A new row holds only its first cell; LVM_SETITEMW grows it for subitems.
      std::vector<std::wstring> row(1);
      if ((item->mask & LVIF_TEXT) && item->pszText) row[0] = item->pszText;
      data->rows.insert(data->rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
      InvalidateRect(hwnd, nullptr, 1);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMW: {
      auto data = Data(hwnd, false);
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // The row must already exist; an out-of-range row or a negative subitem changes nothing and
      // returns 0.
      if (!data || !item || item->iItem < 0 || item->iSubItem < 0 ||
          static_cast<size_t>(item->iItem) >= data->rows.size())
        return 0;
      if (item->mask & LVIF_TEXT) {
        auto& row = data->rows[static_cast<size_t>(item->iItem)];
        // Setting subitem 3 of a one-cell row grows it to four cells, the new ones empty.
        if (row.size() <= static_cast<size_t>(item->iSubItem)) row.resize(static_cast<size_t>(item->iSubItem) + 1);
        row[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : L"";
      }
      // Repaints even when LVIF_TEXT is clear.
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case LVM_GETITEMTEXTW: {
      auto data = Data(hwnd, false);
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      if (!data || !item) return 0;
      std::wstring text;
      // A missing row or cell reads as empty text, so the caller's buffer still gets a terminator.
      if (wParam < data->rows.size() && item->iSubItem >= 0 &&
          static_cast<size_t>(item->iSubItem) < data->rows[wParam].size())
        text = data->rows[wParam][static_cast<size_t>(item->iSubItem)];
      return CopyOut(text, item->pszText, item->cchTextMax);
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      Data(hwnd, true);
      return 0;
    case WM_NCDESTROY:
      Forget(hwnd);
      return 0;
    case LB_ADDSTRING: {
      auto data = Data(hwnd, false);
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      if (!data) return LB_ERR;
      // A null pointer adds an empty line; the new line's index is returned.
      data->rows.push_back({text ? text : L""});
      InvalidateRect(hwnd, nullptr, 1);
      return static_cast<LRESULT>(data->rows.size() - 1);
    }
    case LB_GETCOUNT: {
      auto data = Data(hwnd, false);
      return data ? static_cast<LRESULT>(data->rows.size()) : 0;
    }
    case LB_GETTEXTLEN:
    case LB_GETTEXT: {
      auto data = Data(hwnd, false);
      if (!data || wParam >= data->rows.size()) return LB_ERR;
      // Every list box row is added with exactly one cell, so index 0 exists.
      const std::wstring& text = data->rows[wParam][0];
      if (message == LB_GETTEXTLEN) return static_cast<LRESULT>(text.size());
      // The caller's buffer holds the whole line and its terminator.
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      if (!buffer) return LB_ERR;
      std::copy(text.begin(), text.end(), buffer);
      buffer[text.size()] = L'\0';
      return static_cast<LRESULT>(text.size());
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The low four style bits give the button kind; a group box never sends clicks.
  const bool group = (GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == BS_GROUPBOX;
  // Any left-button release on an enabled button counts as a click. It is posted, so the parent
  // handles it after this returns.
  if (message == WM_LBUTTONUP && !group && IsWindowEnabled(hwnd)) {
    const int id = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
    // The high word of wParam is zero; the low word holds the control id cut to 16 bits.
    PostMessageW(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
                 reinterpret_cast<LPARAM>(hwnd));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Matches only lowercase names; any other class gets no procedure.
WNDPROC ListControlProc(const std::wstring& lowerClassName) {
  if (lowerClassName == L"syslistview32") return ListViewProc;
  if (lowerClassName == L"listbox") return ListBoxProc;
  if (lowerClassName == L"button") return ButtonProc;
  return nullptr;
}

}  // namespace platform::detail
