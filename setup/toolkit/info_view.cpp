/*
 * Runs a debug window, opened only when the show_info_view debug switch is set, with a list view
 * of download pieces and a log list box switched by two buttons. Worker threads reach it through
 * RefreshInfoView and AppendInfoViewLog, which act only while WithInfoView finds the object
 * published, and WithInfoView counts them as users. Off the window's thread, rows and lines are
 * queued under m_queueMutex, and a single posted kShowQueuedMessage has the window thread show
 * them. On that thread, the queue is drained first and the new item is shown at once.
 * CloseInfoView unpublishes the object, waits for users to finish, then closes the window and
 * deletes the object.
 */
#include "setup/toolkit/info_view.h"

#include <cstdio>
#include <mutex>
#include <thread>

#include "foundation/debug_switch.h"
#include "foundation/text_conversion.h"
#include "platform/system.h"

using namespace platform;

namespace {

// Dialog item IDs of the list view, the log list box and the two buttons that switch between them.
constexpr int kListId = 1001, kLogId = 1005, kInfoButton = 1006, kLogButton = 1007;
// Posted to the window when other threads have queued rows or lines.
constexpr UINT kShowQueuedMessage = WM_APP + 1;

// The window's object as its own thread sees it, and the same object as published to the
// threads that log and refresh. Closing withdraws the published pointer first and waits for
// calls under way, so a worker still logging at exit never reaches a deleted object.
InfoViewDlg* g_owner = nullptr;
InfoViewDlg* g_infoView = nullptr;
std::mutex g_lock;
// Number of WithInfoView calls currently running fn; CloseInfoView waits for it to reach 0.
int g_users = 0;

INT_PTR InfoViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object is made on the first message the window receives, so it exists before WM_INITDIALOG
  // sets its windows up.
  if (!g_owner) g_owner = new InfoViewDlg();
  const INT_PTR result = g_owner->DialogProc(hwnd, message, wParam, lParam);
  if (message == WM_INITDIALOG) {
    // Published once its windows are known.
    std::lock_guard<std::mutex> lock(g_lock);
    g_infoView = g_owner;
  }
  return result;
}

// Runs fn on the open window's object, if any, keeping it alive meanwhile.
template <typename Fn>
void WithInfoView(Fn fn) {
  InfoViewDlg* view = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    view = g_infoView;
    if (view) ++g_users;
  }
  if (!view) return;
  // fn runs outside g_lock, so concurrent calls and GetInfoView do not wait on each other. The
  // counted use alone keeps the object alive.
  fn(view);
  std::lock_guard<std::mutex> lock(g_lock);
  --g_users;
}

std::wstring Printf(const char* format, double value) {
  char buffer[64];
  // Output longer than 63 characters is truncated by snprintf.
  std::snprintf(buffer, sizeof buffer, format, value);
  return AnsiToWide(buffer);
}

void SetCell(HWND list, int row, int column, const std::wstring& text) {
  LVITEMW item;
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

void InsertRow(HWND list, int row, const std::wstring& first) {
  LVITEMW item;
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<wchar_t*>(first.c_str());
  SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
}

}  // namespace

std::wstring FormatSize(uint32_t value) {
  // Examples: 1024 gives "1024Byte", 1025 gives "1.00KB", 1048576 gives "1024.00KB" and 1048577
  // gives "1.00MB".
  if (value >= 0x100001) return Printf("%.2fMB", value / 1048576.0);
  if (value < 1025) return AnsiToWide(std::to_string(value) + "Byte");
  return Printf("%.2fKB", value / 1024.0);
}

int InfoViewDlg::OnInitDialog(HWND hwnd) {
  CommonDlg::OnInitDialog(hwnd);
  SetWindowTextW(hwnd, L"Info View");
  m_hList = GetDlgItem(hwnd, kListId);
  m_hLog = GetDlgItem(hwnd, kLogId);
  static const struct {
    const wchar_t* text;
    int width;
  } kColumns[] = {{L"Num", 100},   {L"Start", 100}, {L"End", 100},    {L"Current", 100},
                  {L"Rate", 50},   {L"Speed", 100}, {L"Status", 150}, {L"Url", 450}};
  int index = 0;
  for (const auto& c : kColumns) {
    LVCOLUMNW column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = c.width;
    column.pszText = const_cast<wchar_t*>(c.text);
    // Eight columns, indexed 0 to 7, matching the eight cells ShowRows writes per row.
    SendMessageW(m_hList, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index++), reinterpret_cast<LPARAM>(&column));
  }
  SendMessageW(m_hList, LVM_DELETEALLITEMS, 0, 0);
  ShowWindow(m_hList, SW_SHOW);
  ShowWindow(m_hLog, SW_HIDE);
  return 1;
}

INT_PTR InfoViewDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kShowQueuedMessage) {
    ShowQueued();
    return 1;
  }
  if (message == WM_COMMAND) {
    // wParam is compared whole, so only a notification code of 0 (BN_CLICKED) switches pages.
    // Every WM_COMMAND still goes on to CommonDlg.
    if (wParam == kInfoButton) {
      ShowWindow(m_hList, SW_SHOW);
      ShowWindow(m_hLog, SW_HIDE);
    } else if (wParam == kLogButton) {
      ShowWindow(m_hList, SW_HIDE);
      ShowWindow(m_hLog, SW_SHOW);
    }
  }
  return CommonDlg::DialogProc(hwnd, message, wParam, lParam);
}

bool InfoViewDlg::OnOwnThread() const { return m_hWnd && GetWindowThread(m_hWnd) == std::this_thread::get_id(); }

void InfoViewDlg::Wake() {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // A wake is already posted and not yet handled, so ShowQueued will take this item too. One
    // message serves many queued items.
    if (m_bWakePosted) return;
    m_bWakePosted = true;
  }
  PostMessageW(m_hWnd, kShowQueuedMessage, 0, 0);
}

void InfoViewDlg::ShowQueued() {
  std::vector<Row> rows;
  std::vector<std::wstring> lines;
  bool haveRows = false;
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    haveRows = m_bRowsQueued;
    rows.swap(m_queuedRows);
    lines.swap(m_queuedLines);
    m_bRowsQueued = false;
    // Clearing the flag under the same lock as the swap means anything queued after this point
    // posts a fresh wake.
    m_bWakePosted = false;
  }
  for (const std::wstring& line : lines) {
    SendMessageW(m_hLog, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  }
  if (haveRows) ShowRows(rows);
}

void InfoViewDlg::ShowRows(const std::vector<Row>& rows) {
  // Each refresh replaces the whole list rather than updating rows in place.
  SendMessageW(m_hList, LVM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (const Row& row : rows) {
    InsertRow(m_hList, index, row[0]);
    for (int column = 1; column < 8; ++column) {
      if (!row[column].empty()) SetCell(m_hList, index, column, row[column]);
    }
    ++index;
  }
}

int InfoViewDlg::Refresh(const DownloadStatus* status) {
  const uint32_t now = GetTickCount();
  uint32_t last = m_nLastRefresh;
  // Of two threads that refresh at once, one redraws.
  if (now - last < 1000 || !m_nLastRefresh.compare_exchange_strong(last, now)) return 0;
  // A null status still takes the refresh slot.
  if (!status) return 1;
  std::vector<Row> rows;
  uint32_t total = 0;
  for (const auto& [key, item] : status->items) {
    const int64_t current = item.current.load(), end = item.end.load();
    const uint32_t speed = item.speed.load();
    const int32_t state = item.status.load();
    // Example: start 0, end 2000 and current 500 give 25.00.
    const float rate = static_cast<float>(current - item.start) * 100.0f / static_cast<float>(end - item.start);
    rows.push_back({std::to_wstring(item.id), FormatSize(static_cast<uint32_t>(item.start)),
                    FormatSize(static_cast<uint32_t>(end)), FormatSize(static_cast<uint32_t>(current - item.start)),
                    Printf("%.2f", rate), FormatSize(speed) + L"/s", AnsiToWide(GetPieceStatusName(&state)),
                    AnsiToWide(item.url.c_str())});
    // Only pieces in the running state count toward the total row.
    if (state == E_Status_Runing) total += speed;
  }
  rows.push_back({L"Total Speed:", FormatSize(total)});
  if (OnOwnThread()) {
    ShowQueued();  // lines queued earlier come first
    ShowRows(rows);
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    // Queued rows replace any earlier unshown snapshot, while log lines accumulate.
    m_queuedRows = std::move(rows);
    m_bRowsQueued = true;
  }
  Wake();
  return 1;
}

void InfoViewDlg::AppendLog(const char* line) {
  if (!line || !m_hLog) return;
  std::wstring text = AnsiToWide(line);
  if (OnOwnThread()) {
    ShowQueued();  // keeps the lines in the order they were written
    SendMessageW(m_hLog, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queuedLines.push_back(std::move(text));
  }
  Wake();
}

int OpenInfoView() {
  // Without the debug switch no window opens, and 1 is returned either way.
  if (!ReadDebugSwitch(L"root", L"show_info_view")) return 1;
  HWND hwnd = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(189), nullptr, InfoViewProc, 0);
  if (!hwnd) return 1;
  RECT rect;
  GetWindowRect(hwnd, &rect);
  SetWindowPos(hwnd, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - rect.right / 2,
               GetSystemMetrics(SM_CYSCREEN) / 2 - rect.bottom / 2, 0, 0, SWP_SHOWWINDOW | SWP_NOSIZE);
  ShowWindow(hwnd, SW_SHOW);
  return 1;
}

int RefreshInfoView(const DownloadStatus* status) {
  WithInfoView([status](InfoViewDlg* view) { view->Refresh(status); });
  return 1;
}

void AppendInfoViewLog(const char* line) {
  WithInfoView([line](InfoViewDlg* view) { view->AppendLog(line); });
}

int CloseInfoView() {
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // Unpublishing first stops new WithInfoView calls from starting before the wait.
    g_infoView = nullptr;
  }
  // Calls under way still use the object: wait until they are done.
  WaitUntil(
      [] {
        std::lock_guard<std::mutex> lock(g_lock);
        return g_users == 0;
      },
      -1);
  if (g_owner) {
    HWND hwnd = g_owner->m_hWnd;
    // The window is sent WM_CLOSE and destroyed while its object still exists. Then the object is
    // freed and g_owner is reset.
    g_owner->SendClose();
    // The modeless window would outlive its object otherwise.
    DestroyWindow(hwnd);
    delete g_owner;
    g_owner = nullptr;
  }
  return 1;
}

InfoViewDlg* GetInfoView() {
  // Null before WM_INITDIALOG is handled and after CloseInfoView.
  std::lock_guard<std::mutex> lock(g_lock);
  return g_infoView;
}
