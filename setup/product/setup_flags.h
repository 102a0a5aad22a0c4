// Process-wide flags that the install flow, the countdown, the command handlers and the
// close statistics share. One thread writes each, others read it later, so every flag is
// atomic.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<bool> g_bDownloadEnded;
extern std::atomic<bool> g_bDownloadComplete;
extern std::atomic<uint32_t> g_dwDownloadStartTick;
extern std::atomic<int32_t> g_nDownloadSeconds;
extern std::atomic<bool> g_bUserRunApp;
extern std::atomic<bool> g_bAutoInstall;
extern std::atomic<bool> g_bInstallPathChanged;
extern std::atomic<bool> g_bCreateDesktop;
extern std::atomic<bool> g_bAddPlan;
extern std::atomic<bool> g_bAutoRunApp;
extern std::atomic<int32_t> g_nShellExecuteReturn;

// Puts every flag back to its start value (tests).
void ResetSetupFlagsForTesting();
