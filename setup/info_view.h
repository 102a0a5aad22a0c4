// The developer's info view: the download ranges with their speeds and states, and every
// line written to the process log. It exists only when the debug INI file asks for it.
#pragma once

#include <cstdint>
#include <string>

#include "download/download_types.h"
#include "setup/common_dlg.h"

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
  uint32_t m_nLastRefresh = 0;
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
