// The developer's info view: the download ranges with their speeds and states, and every
// line written to the process log. It exists only when the debug INI file asks for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "download/download_types.h"
#include "setup/toolkit/common_dlg.h"

// Any thread may refresh the list or add a log line: on the window's own thread they are
// drawn at once; from another thread they are queued and the window's thread draws them,
// so no caller ever waits for that thread (it may be waiting for a lock the caller holds).
class InfoViewDlg : public CommonDlg {
 public:
  int OnInitDialog(platform::HWND hwnd) override;
  platform::INT_PTR DialogProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                               platform::LPARAM lParam) override;
  // Redraws the range list at most once a second; 1 when it redrew (or had nothing to show).
  int Refresh(const DownloadStatus* status);
  void AppendLog(const char* line);

  platform::HWND m_hList = nullptr;
  platform::HWND m_hLog = nullptr;
  std::atomic<uint32_t> m_nLastRefresh{0};

 private:
  using Row = std::array<std::wstring, 8>;
  bool OnOwnThread() const;
  // Draws what other threads queued; on the window's thread.
  void ShowQueued();
  void ShowRows(const std::vector<Row>& rows);
  // Queues work for the window's thread and wakes it once per batch.
  void Wake();

  std::mutex m_queueMutex;
  bool m_bRowsQueued = false;
  std::vector<Row> m_queuedRows;
  std::vector<std::wstring> m_queuedLines;
  bool m_bWakePosted = false;
};

// Sizes as the list shows them, from the low 32 bits: "1024Byte", "1.00KB", "1.00MB".
std::wstring FormatSize(uint32_t value);

// Opens the window when the switch "show_info_view" is 1; answers 1.
int OpenInfoView();
int RefreshInfoView(const DownloadStatus* status);
// The process log's line callback.
void AppendInfoViewLog(const char* line);
int CloseInfoView();
// The open window's object, or null.
InfoViewDlg* GetInfoView();
