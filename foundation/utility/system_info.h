// System queries and actions of the utility library. Version facts come from the
// platform's version provider; what this system cannot do (privileges, power, screen
// saver, clipboard, window placement, WMI, CUDA) answers as "not available".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace libutil {

bool IsNtPlatform();
bool IsVistaFamily();
// The operating-system code (1 Win32s ... 22 Windows 10, 23 Windows 11; 0 unknown);
// the description (at most 259 characters) is copied to out when given.
int GetOsDescription(char* out);
// Forgets the cached version facts (tests change the version provider).
void ResetSystemInfoCache();

bool IsWow64();
void SleepMs(unsigned ms);
bool SetWindowTopmost(void* window);
bool SwitchToWindow(void* window);

bool SetProcessPrivilege(void* process, const char* name, bool enable);
bool EnableShutdownPrivilegeA();
bool ExitWindowsForced(bool shutdown);
int SuspendComputer(bool hibernate, bool force, bool disableWake);
int HibernateComputer();

int SetScreenSaverActive(bool disable);
bool CloseScreenSaver();
bool GetClipboardTextA(char* buffer, int size);
// The "http=" part of the current user's Internet Settings "ProxyServer"; false only
// when the key cannot be opened.
bool GetIeHttpProxy(std::string* proxy);

// Free bytes of the file system that holds "/".
uint64_t GetSystemDriveFreeBytes();

bool QueryVideoControllers(std::vector<std::string>* list);
bool GetVideoControllerList(std::vector<std::string>* list);
int GetMaxCudaComputeCapability();

}  // namespace libutil
