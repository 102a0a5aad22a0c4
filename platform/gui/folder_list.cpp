/*
 * A scrolling, self-drawn list of one folder's sub-folders that a dialog reads through a few
 * list-box messages. Open fills rows_ with a ".." row for the folder above (left out at the root)
 * and then the sub-folders sorted by name, and sends LBN_SELCHANGE to the parent. Select also
 * sends it whenever the selection changes. The first row shown is kept in the scroll bar bar_,
 * which Handle fits to the row count before each message, and RowRect, RowAt and Reveal all count
 * from bar_.Top(). Keys move by rows and pages, letters jump by name, and Enter or a double click
 * goes into the selected folder if it can be read.
 */
#include "platform/gui/folder_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cwctype>

#include "platform/codepage.h"
#include "platform/file.h"
#include "platform/gui/input_timing.h"
#include "platform/system.h"

namespace platform::detail {
namespace {

// The frame, the selection with and without the focus, and the text of a row that cannot be
// entered.
constexpr COLORREF kFrame = 0x7A7A7A, kHighlight = 0xC07A3A, kHighlightIdle = 0xE6E6E6, kGrey = 0xA0A0A0;

// Trailing slashes go, except a lone root slash: "/a/b//" gives "/a/b", and both "///" and an
// empty path give "/".
std::string Normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? std::string("/") : path;
}

// "/a/b" gives "/a"; "/a" gives "/" because its only slash is at 0; a path with no slash also
// gives "/".
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// "/a/b" gives "b"; a path with no slash comes back whole.
std::string Name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ("/", "a") gives "/a" rather than "//a"; ("/x", "a") gives "/x/a".
std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Whether a folder's entries can be listed and reached: what going into it needs.
bool CanRead(const std::string& folder) {
  // opendir tests that the entries can be listed, and stat through "/." tests that paths inside
  // the folder can be reached.
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  closedir(dir);
  struct stat st {};
  return stat((folder + "/.").c_str(), &st) == 0;
}

// Names as the user reads them: their case follows the locale, as does type-to-jump's.
bool NameBefore(const std::wstring& a, const std::wstring& b) {
  const auto lower = [](wchar_t c) { return std::towlower(static_cast<wint_t>(c)); };
  // The case-blind compare runs both ways, and when neither side is less the names differ only in
  // case, so plain order breaks the tie. For "ABC" and "abc", "ABC" comes first since L'A' < L'a',
  // which keeps the order strict for std::sort.
  const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                 [&](wchar_t x, wchar_t y) { return lower(x) < lower(y); });
  const bool more = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                 [&](wchar_t x, wchar_t y) { return lower(x) < lower(y); });
  return less || (!more && a < b);
}

void FillSolid(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

}  // namespace

HWND FolderList::Create(HWND parent, const RECT& rect, int id, HFONT font) {
  // exchange lets only the first list made in the process register the class.
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) RegisterWindowClass(L"LumenixFolderList", Proc);
  id_ = id;
  font_ = font;
  hwnd_ = CreateWindowExW(0, L"LumenixFolderList", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect.left, rect.top,
                          rect.right - rect.left, rect.bottom - rect.top, parent,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (!hwnd_) return nullptr;
  // Proc finds this object again through the window's user data.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
  bar_.Attach(hwnd_);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  HDC dc = GetDC(hwnd_);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size;
  GetTextExtentPoint32W(dc, L"Ag", 2, &size);
  SelectObject(dc, old);
  ReleaseDC(hwnd_, dc);
  // The font's height for a tall and a descending letter, plus 4 pixels, and never under 16: a
  // 15-pixel text gives 19-pixel rows, a 10-pixel text 16.
  rowHeight_ = std::max<int>(size.cy + 4, 16);
  return hwnd_;
}

void FolderList::Open(const std::string& folder, std::string select) {
  folder_ = Normalized(folder);
  // A folder gone since it was listed: the nearest one above it still there.
  while (folder_ != "/" && !IsDirectoryOrLinkToOne(folder_)) {
    folder_ = Parent(folder_);
    select.clear();
  }
  // A new listing starts scrolled to its top.
  bar_.Reset();
  rows_.clear();
  // The ".." row holds the folder above as its path and is marked up, so Open's and Jump's name
  // searches skip it. It is greyed when that folder cannot be read.
  if (folder_ != "/") rows_.push_back(Row{L"..", Parent(folder_), true, CanRead(Parent(folder_))});
  std::vector<Row> folders;
  std::vector<DirectoryEntry> entries;
  ListDirectory(folder_, &entries);  // a folder that cannot be read lists nothing below ".."
  for (const DirectoryEntry& entry : entries) {
    const std::string path = Join(folder_, entry.name);
    // Only directories, and links whose target is a directory, become rows.
    if (!entry.isDirectory && !(entry.isLink && IsDirectoryOrLinkToOne(path))) continue;
    // A name that is not UTF-8 has no wide path to answer with.
    const std::wstring label = FromNativePath(entry.name);
    // A name that does not survive the round trip through the wide form is left out, as
    // FromNativePath could not give it back.
    if (ToNativePath(label) != entry.name) continue;
    folders.push_back(Row{label, path, false, CanRead(path)});
  }
  // Only the sub-folders are sorted, so ".." stays the first row.
  std::sort(folders.begin(), folders.end(), [](const Row& a, const Row& b) { return NameBefore(a.label, b.label); });
  rows_.insert(rows_.end(), folders.begin(), folders.end());
  selected_ = -1;
  // The row is found by the last part of its path. When no name matches, selected_ stays -1 and
  // SelectedPath answers the listed folder itself.
  for (size_t i = 0; i < rows_.size() && !select.empty(); ++i) {
    if (!rows_[i].up && Name(rows_[i].path) == select) selected_ = static_cast<int>(i);
  }
  FitBar();
  Reveal();
  InvalidateRect(hwnd_, nullptr, 1);
  // The parent is told even when nothing is selected. A caller that wants other text in its field
  // sets it after Open, as the dialog does for a preselected folder.
  Notify();
}

void FolderList::ShowPath(const std::string& path) {
  const std::string target = Normalized(path);
  // A folder that exists is shown selected in its parent: "/a/b" opens "/a" with "b" selected. A
  // path that is not there opens the nearest existing folder above it with nothing selected.
  if (target == "/") return Open("/", "");
  if (IsDirectoryOrLinkToOne(target)) return Open(Parent(target), Name(target));
  std::string above = Parent(target);
  while (above != "/" && !IsDirectoryOrLinkToOne(above)) above = Parent(above);
  Open(above, "");
}

std::string FolderList::SelectedPath() const {
  // With no row selected, the answer is the listed folder itself.
  return selected_ >= 0 ? rows_[static_cast<size_t>(selected_)].path : folder_;
}

void FolderList::Notify() {
  // The parent hears of each change as it would from a list box, with the list's id and window.
  if (hwnd_) SendMessageW(GetParent(hwnd_), WM_COMMAND, MAKEWPARAM(id_, LBN_SELCHANGE), reinterpret_cast<LPARAM>(hwnd_));
}

int FolderList::VisibleRows() const {
  RECT client;
  GetClientRect(hwnd_, &client);
  // Whole rows between the two 1-pixel frame lines, at least one: a 232-pixel client with 19-pixel
  // rows gives 230 / 19 = 12.
  return std::max(1, static_cast<int>(client.bottom - 2) / rowHeight_);
}

void FolderList::FitBar() {
  RECT client;
  GetClientRect(hwnd_, &client);
  // The bar sits inside the right frame line, between the top and bottom ones.
  bar_.Fit(RECT{client.right - 1 - ScrollBar::kWidth, 1, client.right - 1, client.bottom - 1},
           static_cast<int>(rows_.size()), VisibleRows());
}

void FolderList::Reveal() {
  const int visible = VisibleRows();
  int top = bar_.Top();
  // The list scrolls only as far as needed. With 12 rows visible, the top at 0 and row 20
  // selected, the top becomes 20 - 12 + 1 = 9.
  if (selected_ >= 0 && selected_ < top) top = selected_;
  if (selected_ >= top + visible) top = selected_ - visible + 1;
  bar_.ScrollTo(top);
}

void FolderList::Select(int row) {
  // Rows out of range are ignored, such as RowAt's -1 for a press below the last row.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  // A row selected already is still brought back into view (the bar may have moved it away).
  if (row == selected_) return Reveal();
  selected_ = row;
  Reveal();
  InvalidateRect(hwnd_, nullptr, 1);
  Notify();
}

void FolderList::Move(WPARAM key) {
  const int last = static_cast<int>(rows_.size()) - 1;
  if (last < 0) return;
  switch (key) {
    // With nothing selected, both arrows select the first row.
    case VK_UP: Select(selected_ < 0 ? 0 : std::max(0, selected_ - 1)); break;
    case VK_DOWN: Select(selected_ < 0 ? 0 : std::min(last, selected_ + 1)); break;
    case VK_HOME: Select(0); break;
    case VK_END: Select(last); break;
    // As a system list: first to the page's far row, then a page on, keeping one row in view.
    case VK_NEXT: {
      const int bottom = std::min(last, bar_.Top() + VisibleRows() - 1);
      // With the top at 0, 12 rows visible and row 3 selected, the first press selects row 11 and
      // the next selects row 22 (11 + 12 - 1), but never past the last row.
      Select(selected_ < bottom ? bottom : std::min(last, selected_ + VisibleRows() - 1));
      break;
    }
    case VK_PRIOR:
      if (selected_ < 0) {
        // With nothing selected, the top row of the page is selected.
        Select(bar_.Top());
      } else {
        // This mirrors Page Down: below the top row it goes to the top row, and from the top row a
        // page back less one. With the top at 9, row 9 selected and 12 rows visible, max(0, 9 - 12
        // + 1) gives row 0.
        Select(selected_ > bar_.Top() ? bar_.Top() : std::max(0, selected_ - VisibleRows() + 1));
      }
      break;
    default: break;
  }
}

// As a system list: after a pause a letter starts a new name, sought from the row after the
// selection on and round; letters that come soon after make the name longer, sought from the
// selection itself, so that it stays while it still fits. One letter over and over goes from
// one folder starting with it to the next.
void FolderList::Jump(wchar_t typed) {
  const DWORD now = GetTickCount();
  // The DWORD subtraction wraps, so the pause still measures right across a rollover of the tick
  // count.
  if (now - lastTyped_ >= GetInputTiming().typeAheadMs) typed_.clear();
  lastTyped_ = now;
  typed_ += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(typed)));
  // Typing "bbb" searches for "b" from the row after the selection, so each press moves on to the
  // next folder starting with b. Typing "ba" searches for "ba" from the selection itself.
  const bool sameLetter = std::all_of(typed_.begin(), typed_.end(), [&](wchar_t c) { return c == typed_[0]; });
  const std::wstring name = sameLetter ? typed_.substr(0, 1) : typed_;
  const int count = static_cast<int>(rows_.size());
  // With nothing selected, both cases search from row 0.
  const int from = sameLetter ? selected_ + 1 : std::max(0, selected_);
  for (int i = 0; i < count; ++i) {
    // The search wraps round once. With no rows the loop does not run, so there is no modulo by
    // zero.
    const int at = (from + i) % count;
    const Row& row = rows_[static_cast<size_t>(at)];
    if (row.up || row.label.size() < name.size()) continue;
    // typed_ holds lowered letters, so each label letter is lowered before it is compared.
    const bool fits = std::equal(name.begin(), name.end(), row.label.begin(), [](wchar_t n, wchar_t c) {
      return n == static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    });
    if (!fits) continue;
    return Select(at);
  }
}

void FolderList::EnterSelected() {
  if (selected_ < 0) return;
  // The row is copied because Open clears rows_, which would leave a reference dangling.
  const Row row = rows_[static_cast<size_t>(selected_)];
  // A greyed row that cannot be read is not entered.
  if (!row.readable) return;
  // Up: the folder just left stays selected, so the way back is one key.
  Open(row.path, row.up ? Name(folder_) : std::string());
}

RECT FolderList::RowRect(int row) const {
  RECT client;
  GetClientRect(hwnd_, &client);
  // Tops count from the first row shown, one pixel below the frame, so rows above it get negative
  // tops.
  const int top = 1 + (row - bar_.Top()) * rowHeight_;
  // The row is narrower by the bar's width while the bar is shown.
  return RECT{1, top, client.right - 1 - (bar_.Shown() ? ScrollBar::kWidth : 0), top + rowHeight_};
}

int FolderList::RowAt(int y) const {
  if (y < 1) return -1;
  // y from 1 to rowHeight_ is the first row shown. The answer is -1 above the frame, below the
  // page or past the last row.
  const int row = bar_.Top() + (y - 1) / rowHeight_;
  return row < bar_.Top() + VisibleRows() && row < static_cast<int>(rows_.size()) ? row : -1;
}

void FolderList::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd_, &client);
  FillSolid(dc, client, 0xFFFFFF);
  for (const RECT& edge : {RECT{0, 0, client.right, 1}, RECT{0, client.bottom - 1, client.right, client.bottom},
                           RECT{0, 0, 1, client.bottom}, RECT{client.right - 1, 0, client.right, client.bottom}}) {
    FillSolid(dc, edge, kFrame);
  }
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ old = SelectObject(dc, font_);
  const int visible = VisibleRows();
  const int count = static_cast<int>(rows_.size());
  const int top = bar_.Top();
  for (int i = top; i < std::min(count, top + visible); ++i) {
    const Row& row = rows_[static_cast<size_t>(i)];
    const RECT r = RowRect(i);
    // Without the focus the selection keeps the usual text colour on the paler fill.
    const bool lit = i == selected_ && focused_;
    if (i == selected_) FillSolid(dc, r, focused_ ? kHighlight : kHighlightIdle);
    SetTextColor(dc, lit ? 0xFFFFFF : (row.readable ? 0x000000 : kGrey));
    RECT text{r.left + 6, r.top, r.right - 8, r.bottom};
    // DT_NOPREFIX draws an "&" in a folder name as itself, and DT_END_ELLIPSIS ends a name that is
    // too long with an ellipsis.
    DrawTextW(dc, row.label.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  bar_.Paint(dc);
  SelectObject(dc, old);
  EndPaint(hwnd_, &ps);
}

LRESULT FolderList::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FolderList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages before the user data is set, such as those during CreateWindowExW, and all messages
  // after WM_NCDESTROY clears hwnd_ go to DefWindowProcW.
  if (!self || self->hwnd_ != hwnd) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT FolderList::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  // Fitting the bar on each message keeps it matched to the current size and row count.
  FitBar();
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(hwnd_);
      if (bar_.Over(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) {
        bar_.Press(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      } else {
        Select(RowAt(GET_Y_LPARAM(lParam)));
      }
      return 0;
    case WM_MOUSEMOVE:
      bar_.MoveTo(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_TIMER:
      bar_.Timer(wParam);
      return 0;
    case WM_LBUTTONUP:
      bar_.Release();
      return 0;
    case WM_CAPTURECHANGED:
      bar_.CaptureChanged();
      return 0;
    case WM_MOUSEWHEEL:
      bar_.Wheel(GET_WHEEL_DELTA_WPARAM(wParam));
      return 0;
    case WM_LBUTTONDBLCLK: {
      // The second press on the bar came as a press already.
      if (bar_.Over(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return 0;
      const int row = RowAt(GET_Y_LPARAM(lParam));
      if (row < 0) return 0;
      Select(row);
      EnterSelected();
      return 0;
    }
    case WM_CHAR:
      // Letters; not the control characters of Enter, Tab, Backspace, Escape or a Ctrl key.
      if (wParam >= 0x20 && wParam != 0x7F) Jump(static_cast<wchar_t>(wParam));
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) {
        EnterSelected();
      } else {
        Move(wParam);
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      focused_ = message == WM_SETFOCUS;
      InvalidateRect(hwnd_, nullptr, 1);
      return 0;
    case WM_NCDESTROY:
      // Once the window is forgotten, Proc passes anything that still comes to DefWindowProcW, and
      // Notify sends nothing.
      hwnd_ = nullptr;
      return 0;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(rows_.size());
    case LB_GETCURSEL:
      // -1 when no row is selected.
      return selected_;
    case LB_GETTOPINDEX:
      return bar_.Top();
    case LB_GETTEXTLEN:
    case LB_GETTEXT: {
      // WPARAM is unsigned, so a negative index turns into a huge one and fails here.
      if (wParam >= rows_.size()) return LB_ERR;
      const std::wstring& label = rows_[wParam].label;
      if (message == LB_GETTEXTLEN) return static_cast<LRESULT>(label.size());
      auto* out = reinterpret_cast<wchar_t*>(lParam);  // room for the whole label and its end
      if (!out) return LB_ERR;
      std::copy(label.begin(), label.end(), out);
      out[label.size()] = L'\0';
      return static_cast<LRESULT>(label.size());
    }
    case LB_GETITEMRECT:
      if (wParam >= rows_.size() || !lParam) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = RowRect(static_cast<int>(wParam));
      return 1;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

}  // namespace platform::detail
