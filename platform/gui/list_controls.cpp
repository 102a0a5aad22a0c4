// The list view (report rows of text), the list box (lines of text) and the push button.
// Their contents live here, keyed by window, and are only touched on the window's thread
// (messages from other threads are carried over to it); the lock guards the map itself.
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/list_controls_internal.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

struct ListData {
  std::vector<std::wstring> columns;
  std::vector<int> widths;
  std::vector<std::vector<std::wstring>> rows;  // list view: cells; list box: one cell a row
};

std::mutex& DataMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<HWND, std::shared_ptr<ListData>>& DataMap() {
  static std::map<HWND, std::shared_ptr<ListData>> map;
  return map;
}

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

void Forget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(DataMutex());
  DataMap().erase(hwnd);
}

// Copies a cell into a caller's buffer the way the text getters do; the characters copied.
int CopyOut(const std::wstring& text, wchar_t* buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  const int n = std::min(static_cast<int>(text.size()), maxCount - 1);
  std::copy(text.begin(), text.begin() + n, buffer);
  buffer[n] = L'\0';
  return n;
}

constexpr int kRowHeight = 16;

// White ground, a grey frame, and the rows that fit; a list longer than its window shows its
// last rows, so the newest lines stay in sight.
void PaintList(HWND hwnd, const ListData* data, bool header) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH back = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &client, back);
  DeleteObject(back);
  HBRUSH frame = CreateSolidBrush(0x7A7A7A);
  RECT edges[4] = {{0, 0, client.right, 1}, {0, client.bottom - 1, client.right, client.bottom},
                   {0, 0, 1, client.bottom}, {client.right - 1, 0, client.right, client.bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, frame);
  DeleteObject(frame);
  if (data) {
    SetBkMode(dc, TRANSPARENT);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    auto drawRow = [&](const std::vector<std::wstring>& cells, int y) {
      int x = 4;
      for (size_t c = 0; c < cells.size(); ++c) {
        const int width = header || !data->widths.empty()
                              ? (c < data->widths.size() ? data->widths[c] : 100)
                              : client.right - 8;
        RECT cell{x, y, x + width - 4, y + kRowHeight};
        DrawTextW(dc, cells[c].c_str(), -1, &cell, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        x += width;
      }
    };
    int y = 2;
    if (header) {
      drawRow(data->columns, y);
      y += kRowHeight + 2;
    }
    const int fit = std::max(0, static_cast<int>(client.bottom - y) / kRowHeight);
    const size_t first = data->rows.size() > static_cast<size_t>(fit) ? data->rows.size() - static_cast<size_t>(fit) : 0;
    for (size_t r = first; r < data->rows.size(); ++r, y += kRowHeight) drawRow(data->rows[r], y);
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

// Creation, destruction and painting are the same for both list kinds.
bool HandleListLifecycle(HWND hwnd, UINT message, bool listView, LRESULT* result) {
  switch (message) {
    case WM_CREATE:
      Data(hwnd, true);
      break;
    case WM_NCDESTROY:
      Forget(hwnd);
      break;
    case WM_PAINT: {
      auto data = Data(hwnd, false);
      PaintList(hwnd, data.get(), listView);
      break;
    }
    default:
      return false;
  }
  *result = 0;
  return true;
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT result; HandleListLifecycle(hwnd, message, true, &result)) return result;
  switch (message) {
    case LVM_GETITEMCOUNT: {
      auto data = Data(hwnd, false);
      return data ? static_cast<LRESULT>(data->rows.size()) : 0;
    }
    case LVM_DELETEALLITEMS: {
      if (auto data = Data(hwnd, false)) data->rows.clear();
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case LVM_INSERTCOLUMNW: {
      auto data = Data(hwnd, false);
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!data || !column) return -1;
      const size_t at = std::min(static_cast<size_t>(wParam), data->columns.size());
      const std::wstring text = (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : L"";
      data->columns.insert(data->columns.begin() + static_cast<std::ptrdiff_t>(at), text);
      data->widths.insert(data->widths.begin() + static_cast<std::ptrdiff_t>(at),
                          (column->mask & LVCF_WIDTH) ? column->cx : 100);
      return static_cast<LRESULT>(at);
    }
    case LVM_INSERTITEMW: {
      auto data = Data(hwnd, false);
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!data || !item || item->iItem < 0) return -1;
      const size_t at = std::min(static_cast<size_t>(item->iItem), data->rows.size());
      std::vector<std::wstring> row(1);
      if ((item->mask & LVIF_TEXT) && item->pszText) row[0] = item->pszText;
      data->rows.insert(data->rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
      InvalidateRect(hwnd, nullptr, 1);
      return static_cast<LRESULT>(at);
    }
    case LVM_SETITEMW: {
      auto data = Data(hwnd, false);
      const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!data || !item || item->iItem < 0 || item->iSubItem < 0 ||
          static_cast<size_t>(item->iItem) >= data->rows.size())
        return 0;
      if (item->mask & LVIF_TEXT) {
        auto& row = data->rows[static_cast<size_t>(item->iItem)];
        if (row.size() <= static_cast<size_t>(item->iSubItem)) row.resize(static_cast<size_t>(item->iSubItem) + 1);
        row[static_cast<size_t>(item->iSubItem)] = item->pszText ? item->pszText : L"";
      }
      InvalidateRect(hwnd, nullptr, 1);
      return 1;
    }
    case LVM_GETITEMTEXTW: {
      auto data = Data(hwnd, false);
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      if (!data || !item) return 0;
      std::wstring text;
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
  if (LRESULT result; HandleListLifecycle(hwnd, message, false, &result)) return result;
  switch (message) {
    case LB_ADDSTRING: {
      auto data = Data(hwnd, false);
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      if (!data) return LB_ERR;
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

// A push button: grey face, frame and centred caption. A group box: a frame with the
// caption at its top left, the inside left to what lies beneath.
void PaintButton(HWND hwnd, bool group) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const int top = group ? 7 : 0;
  if (!group) {
    HBRUSH face = CreateSolidBrush(0xE1E1E1);
    FillRect(dc, &client, face);
    DeleteObject(face);
  }
  HBRUSH frame = CreateSolidBrush(0xADADAD);
  RECT edges[4] = {{0, top, client.right, top + 1}, {0, client.bottom - 1, client.right, client.bottom},
                   {0, top, 1, client.bottom}, {client.right - 1, top, client.right, client.bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, frame);
  DeleteObject(frame);
  SetBkMode(dc, group ? OPAQUE : TRANSPARENT);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  const std::wstring text = GetWindowTextString(hwnd);
  if (group) {
    RECT caption{8, 0, client.right - 8, 14};
    DrawTextW(dc, text.c_str(), -1, &caption, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  } else {
    DrawTextW(dc, text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  if (oldFont) SelectObject(dc, oldFont);
  EndPaint(hwnd, &ps);
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool group = (GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == BS_GROUPBOX;
  if (message == WM_PAINT) {
    PaintButton(hwnd, group);
    return 0;
  }
  if (group) return DefWindowProcW(hwnd, message, wParam, lParam);
  // A press takes the pointer; the release over the button after a press on it is the click.
  auto window = Find(hwnd);
  if (message == WM_LBUTTONDOWN && window && IsWindowEnabled(hwnd)) {
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      window->buttonPressed = true;
    }
    SetCapture(hwnd);
    return 0;
  }
  if (message == WM_LBUTTONUP && window) {
    bool pressed;
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      pressed = window->buttonPressed;
      window->buttonPressed = false;
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    RECT client;
    GetClientRect(hwnd, &client);
    if (pressed && IsWindowEnabled(hwnd) && PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
      const int id = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
      PostMessageW(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)),
                   reinterpret_cast<LPARAM>(hwnd));
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

WNDPROC ListControlProc(const std::wstring& lowerClassName) {
  if (lowerClassName == L"syslistview32") return ListViewProc;
  if (lowerClassName == L"listbox") return ListBoxProc;
  if (lowerClassName == L"button") return ButtonProc;
  return nullptr;
}

}  // namespace platform::detail
