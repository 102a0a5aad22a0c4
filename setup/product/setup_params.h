// The installer's process-wide switches. Only the constructor writes them, so every
// install runs with the defaults; the dormant branches that read them stay reachable
// for a build that changes a default.
#pragma once

#include <cstdint>
#include <string>

class SetupParams {
 public:
  SetupParams() = default;

  int32_t silent = 0;
  int32_t mode = 0;  // 0 install, 1 uninstall
  std::wstring package_path;
  int32_t run_app = 0;
  int32_t show_window = 1;
  int32_t desktop_icon_allowed = 1;
  int32_t show_finish_page = 1;
  int32_t shared_memory = 0;
  std::wstring shared_memory_name;
  std::wstring app_from;

  static int32_t IsSilent();
  static int32_t GetMode();
  static const wchar_t* GetPackagePath();
  static int32_t IsRunApp();
  static int32_t IsShowWindow();
  static int32_t IsDesktopIconAllowed();
  static int32_t IsShowFinishPage();
  static int32_t IsSharedMemory();
  static std::wstring GetSharedMemoryName();
  static std::wstring GetAppFrom();
  static bool IsFromWinStore();
};

// The one record, built before the program entry runs.
const SetupParams& GetSetupParams();

// Why the dialog closed, sent with the close statistics ("botton", "silent",
// "auto_run_app", "restart"; empty means "other"). Written by the close paths.
std::string GetCloseWay();
void SetCloseWay(const std::string& way);

// The "setup_test_mode" switch of the debug INI file; once on, on for the process.
bool IsSetupTestMode();
