// The list view (report rows of text), the list box (lines of text) and the push button.
// Their contents live here, keyed by window, and are only touched on the window's thread
// (messages from other threads are carried over to it); the lock guards the map itself.
// A list longer than its window reads as a system list does: a scroll bar, the wheel, and
// the arrow, page, Home and End keys once a click has given it the focus. A list at its end
// follows the rows that come, so the newest lines stay in sight; one scrolled up stays put.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/list_controls_internal.h"
#include "platform/gui/scroll_bar.h"
#include "platform/gui/window_internal.h"

namespace platform::detail {
namespace {

struct ListData {
  std::vector<std::wstring> columns;
  std::vector<int> widths;
  std::vector<std::vector<std::wstring>> rows;  // list view: cells; list box: one cell a row
  ScrollBar bar;  // and the first row shown
  // Whether new rows bring the list to its end: so until the reader scrolls up from there.
  bool follow = true;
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

// Where a list's rows lie: below the list view's header, as many whole rows as fit.
int FirstRowY(bool header) { return header ? 2 + kRowHeight + 2 : 2; }

void FitBar(HWND hwnd, ListData* data, bool header) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int page = std::max(1, static_cast<int>(client.bottom - FirstRowY(header)) / kRowHeight);
  data->bar.Fit(RECT{client.right - 1 - ScrollBar::kWidth, 1, client.right - 1, client.bottom - 1},
                static_cast<int>(data->rows.size()), page);
}

RECT RowRect(HWND hwnd, const ListData* data, bool header, int row) {
  RECT client;
  GetClientRect(hwnd, &client);
  const int y = FirstRowY(header) + (row - data->bar.Top()) * kRowHeight;
  return RECT{1, y, client.right - 1 - (data->bar.Shown() ? ScrollBar::kWidth : 0), y + kRowHeight};
}

// White ground, a grey frame, the rows of a page from the first one shown, and the scroll bar.
void PaintList(HWND hwnd, ListData* data, bool header) {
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
    FitBar(hwnd, data, header);
    // What is shown now is where the list stays when its rows are put back.
    data->bar.Settle();
    SetBkMode(dc, TRANSPARENT);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    auto drawRow = [&](const std::vector<std::wstring>& cells, const RECT& row) {
      int x = row.left + 3;
      for (size_t c = 0; c < cells.size(); ++c) {
        const int width = header || !data->widths.empty()
                              ? (c < data->widths.size() ? data->widths[c] : 100)
                              : row.right + 1 - 8;
        RECT cell{x, row.top, x + width - 4, row.bottom};
        DrawTextW(dc, cells[c].c_str(), -1, &cell, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        x += width;
      }
    };
    if (header) drawRow(data->columns, RECT{1, 2, client.right - 1, 2 + kRowHeight});
    const int top = data->bar.Top();
    const int end = std::min(static_cast<int>(data->rows.size()), top + data->bar.Page());
    for (int r = top; r < end; ++r) drawRow(data->rows[static_cast<size_t>(r)], RowRect(hwnd, data, header, r));
    data->bar.Paint(dc);
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

// After rows came: a list that follows goes on to its end.
void RowsAdded(HWND hwnd, ListData* data, bool header) {
  FitBar(hwnd, data, header);
  if (data->follow) data->bar.ScrollTo(data->bar.LastTop());
  InvalidateRect(hwnd, nullptr, 1);
}

// The reader's scrolling, by any means: at the end, the list follows new rows again.
void ReaderScrolled(ListData* data) { data->follow = data->bar.Top() == data->bar.LastTop(); }

// False for a key that does not scroll.
bool ScrollByKey(ListData* data, WPARAM key) {
  ScrollBar& bar = data->bar;
  switch (key) {
    case VK_UP: bar.ScrollTo(bar.Top() - 1); break;
    case VK_DOWN: bar.ScrollTo(bar.Top() + 1); break;
    case VK_PRIOR: bar.ScrollTo(bar.Top() - bar.Page()); break;
    case VK_NEXT: bar.ScrollTo(bar.Top() + bar.Page()); break;
    case VK_HOME: bar.ScrollTo(0); break;
    case VK_END: bar.ScrollTo(bar.LastTop()); break;
    default: return false;
  }
  ReaderScrolled(data);
  return true;
}

// Creation, destruction, painting, reading (pointer, wheel, keys) and where the rows lie are
// the same for both list kinds.
bool HandleListCommon(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool listView, LRESULT* result) {
  *result = 0;
  if (message == WM_CREATE) {
    Data(hwnd, true)->bar.Attach(hwnd);
    return true;
  }
  if (message == WM_NCDESTROY) {
    Forget(hwnd);
    return true;
  }
  auto data = Data(hwnd, false);
  if (message == WM_PAINT) {
    PaintList(hwnd, data.get(), listView);
    return true;
  }
  if (!data) return false;
  FitBar(hwnd, data.get(), listView);
  ScrollBar& bar = data->bar;
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  switch (message) {
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (bar.Over(x, y)) {
        bar.Press(x, y);
        ReaderScrolled(data.get());
      }
      return true;
    case WM_MOUSEMOVE:
      if (bar.Held()) {
        bar.MoveTo(x, y);
        ReaderScrolled(data.get());
      }
      return true;
    case WM_TIMER:
      if (!bar.Timer(wParam)) return false;
      ReaderScrolled(data.get());
      return true;
    case WM_LBUTTONUP:
      bar.Release();
      return true;
    case WM_CAPTURECHANGED:
      bar.CaptureChanged();
      return true;
    case WM_MOUSEWHEEL:
      bar.Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      ReaderScrolled(data.get());
      return true;
    case WM_KEYDOWN:
      return ScrollByKey(data.get(), wParam);
    case LB_GETTOPINDEX:
    case LVM_GETTOPINDEX:
      if ((message == LVM_GETTOPINDEX) != listView) return false;
      *result = bar.Top();
      return true;
    case LB_GETITEMRECT:
    case LVM_GETITEMRECT: {
      if ((message == LVM_GETITEMRECT) != listView) return false;
      auto* rect = reinterpret_cast<RECT*>(lParam);
      const bool known = rect && wParam < data->rows.size() && (!listView || rect->left == LVIR_BOUNDS);
      if (known) *rect = RowRect(hwnd, data.get(), listView, static_cast<int>(wParam));
      *result = known ? 1 : (listView ? 0 : LB_ERR);
      return true;
    }
    default:
      return false;
  }
}

LRESULT ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (LRESULT result; HandleListCommon(hwnd, message, wParam, lParam, true, &result)) return result;
  switch (message) {
    case LVM_GETITEMCOUNT: {
      auto data = Data(hwnd, false);
      return data ? static_cast<LRESULT>(data->rows.size()) : 0;
    }
    case LVM_DELETEALLITEMS: {
      // The first row shown is kept: a refresh that puts the rows back shows the same ones.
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
      RowsAdded(hwnd, data.get(), true);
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
  if (LRESULT result; HandleListCommon(hwnd, message, wParam, lParam, false, &result)) return result;
  switch (message) {
    case LB_ADDSTRING: {
      auto data = Data(hwnd, false);
      const auto* text = reinterpret_cast<const wchar_t*>(lParam);
      if (!data) return LB_ERR;
      data->rows.push_back({text ? text : L""});
      RowsAdded(hwnd, data.get(), false);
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
    // Held down (by the mouse over it, or by Space): a darker face.
    const bool pushed = SendMessageW(hwnd, BM_GETSTATE, 0, 0) & BST_PUSHED;
    HBRUSH face = CreateSolidBrush(pushed ? 0xC4C4C4 : 0xE1E1E1);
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
  // The focus frame waits for a key (a click alone gives the focus without it).
  if (!group && GetFocus() == hwnd && !(SendMessageW(hwnd, WM_QUERYUISTATE, 0, 0) & UISF_HIDEFOCUS)) {
    RECT focus = client;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(dc, &focus);
  }
  EndPaint(hwnd, &ps);
}

// Reports a click to the parent, as a release over the pressed button does.
void ClickButton(HWND hwnd) {
  if (!IsWindowEnabled(hwnd) || !IsWindowVisible(hwnd)) return;
  const int id = static_cast<int>(GetWindowLongPtrW(hwnd, GWLP_ID));
  PostMessageW(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(id)), reinterpret_cast<LPARAM>(hwnd));
}

// Lets go of a press by Space; whether there was one.
bool SpaceRelease(HWND hwnd) {
  auto window = Find(hwnd);
  bool held = false;
  if (window) {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    held = window->buttonSpaceHeld;
    window->buttonSpaceHeld = false;
  }
  if (held) InvalidateRect(hwnd, nullptr, 1);
  return held;
}

// While Space holds the button down, Escape is the button's: it lets go of the press.
bool SpaceHeld(HWND hwnd) {
  auto window = Find(hwnd);
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  return window && window->buttonSpaceHeld;
}

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const bool group = (GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == BS_GROUPBOX;
  if (message == WM_PAINT) {
    PaintButton(hwnd, group);
    return 0;
  }
  if (group) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_GETDLGCODE:
      if (wParam == VK_ESCAPE && SpaceHeld(hwnd)) return DLGC_WANTALLKEYS;
      return DLGC_BUTTON |
             ((GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    case WM_SETFOCUS:
    case WM_UPDATEUISTATE:
      InvalidateRect(hwnd, nullptr, 1);  // the focus frame comes
      return 0;
    case WM_KILLFOCUS:
      // The focus frame goes, and so does a press by Space: its release is not this button's.
      SpaceRelease(hwnd);
      InvalidateRect(hwnd, nullptr, 1);
      return 0;
    case WM_CHAR:
      return 0;  // Space's character: its key presses and clicks
    case BM_CLICK:
      ClickButton(hwnd);
      return 0;
    default:
      break;
  }
  auto window = Find(hwnd);
  if (message == BM_GETSTATE) {
    std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
    return window && (window->buttonPressed || window->buttonSpaceHeld) ? BST_PUSHED : 0;
  }
  // Space goes down on the button (the keyboard's repeats of it change nothing) and clicks it
  // on its way up; Escape in between lets go without a click.
  if (message == WM_KEYDOWN && wParam == VK_SPACE && !(lParam & KF_REPEAT_BIT) && window && IsWindowEnabled(hwnd)) {
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      window->buttonSpaceHeld = true;
    }
    InvalidateRect(hwnd, nullptr, 1);
    return 0;
  }
  if (message == WM_KEYUP && wParam == VK_SPACE) {
    if (SpaceRelease(hwnd)) ClickButton(hwnd);
    return 0;
  }
  if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    SpaceRelease(hwnd);
    return 0;
  }
  // A press takes the pointer; the release over the button after a press on it is the click.
  if (message == WM_LBUTTONDOWN && window && IsWindowEnabled(hwnd)) {
    {
      std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
      window->buttonPressed = true;
    }
    InvalidateRect(hwnd, nullptr, 1);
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
    if (pressed) InvalidateRect(hwnd, nullptr, 1);
    RECT client;
    GetClientRect(hwnd, &client);
    if (pressed && PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) ClickButton(hwnd);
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
