/*
 * Defines the shared setup flags with their start values and puts them back on request; the reset
 * repeats each start value, so a changed default must change in both places.
 */
#include "setup/product/setup_flags.h"

std::atomic<bool> g_bDownloadEnded{false};
std::atomic<bool> g_bDownloadComplete{false};
std::atomic<uint32_t> g_dwDownloadStartTick{0};
std::atomic<int32_t> g_nDownloadSeconds{0};
std::atomic<bool> g_bUserRunApp{false};
std::atomic<bool> g_bAutoInstall{false};
std::atomic<bool> g_bInstallPathChanged{false};
std::atomic<bool> g_bCreateDesktop{true};
std::atomic<bool> g_bAddPlan{true};
std::atomic<bool> g_bAutoRunApp{true};
// -1 until a launch result is stored; the reset restores the same -1.
std::atomic<int32_t> g_nShellExecuteReturn{-1};

void ResetSetupFlagsForTesting() {
  g_bDownloadEnded = false;
  g_bDownloadComplete = false;
  g_dwDownloadStartTick = 0;
  g_nDownloadSeconds = 0;
  g_bUserRunApp = false;
  g_bAutoInstall = false;
  g_bInstallPathChanged = false;
  g_bCreateDesktop = true;
  g_bAddPlan = true;
  g_bAutoRunApp = true;
  g_nShellExecuteReturn = -1;
}
