/*
 * Holds the one SetupParams record, built by its default constructor as a namespace-scope
 * constant, and answers every static getter from it. Also keeps the close reason under a mutex and
 * caches the test-mode switch in an atomic.
 */
#include "setup/product/setup_params.h"

#include <atomic>
#include <mutex>

#include "foundation/debug_switch.h"

namespace {

const SetupParams g_params;
std::mutex g_closeWayMutex;
std::string g_closeWay;
std::atomic<bool> g_testMode{false};

}  // namespace

const SetupParams& GetSetupParams() { return g_params; }

int32_t SetupParams::IsSilent() { return g_params.silent; }
int32_t SetupParams::GetMode() { return g_params.mode; }
const wchar_t* SetupParams::GetPackagePath() { return g_params.package_path.c_str(); }
int32_t SetupParams::IsRunApp() { return g_params.run_app; }
int32_t SetupParams::IsShowWindow() { return g_params.show_window; }
int32_t SetupParams::IsDesktopIconAllowed() { return g_params.desktop_icon_allowed; }
int32_t SetupParams::IsShowFinishPage() { return g_params.show_finish_page; }
int32_t SetupParams::IsSharedMemory() { return g_params.shared_memory; }
std::wstring SetupParams::GetSharedMemoryName() { return g_params.shared_memory_name; }
std::wstring SetupParams::GetAppFrom() { return g_params.app_from; }
// Exact, case-sensitive match; with the default empty app_from it is false.
bool SetupParams::IsFromWinStore() { return g_params.app_from == L"winstore"; }

std::string GetCloseWay() {
  std::lock_guard<std::mutex> lock(g_closeWayMutex);
  return g_closeWay;
}

void SetCloseWay(const std::string& way) {
  std::lock_guard<std::mutex> lock(g_closeWayMutex);
  g_closeWay = way;
}

bool IsSetupTestMode() {
  // Once the switch reads true the INI file is not read again; while it reads false, each call
  // reads it again.
  if (!g_testMode.load() && ReadDebugSwitch(L"root", L"setup_test_mode")) g_testMode.store(true);
  return g_testMode.load();
}
