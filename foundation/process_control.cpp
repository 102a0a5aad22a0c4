/*
 * Finds, ends and starts processes by wrapping the platform layer's process snapshot and start
 * calls. Every name lookup goes through FindFirst, which lowers both names as ASCII and takes the
 * first match in snapshot order. Started programs get their wide parameters converted to UTF-8 and
 * split into an argument vector. The start helpers that do not wait hand the new pid to a detached
 * thread that collects its exit status.
 */
#include "foundation/process_control.h"

#include <string>
#include <thread>
#include <vector>

#include "foundation/log.h"
#include "foundation/text_conversion.h"
#include "platform/ascii_case.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system.h"

namespace {

// Program names fold as ASCII, whatever the locale.
std::wstring Lower(std::wstring text) { return platform::AsciiLowered(std::move(text)); }

// The image name is widened and lowered on each comparison, and the caller lowers the searched
// name once.
bool SameName(const std::string& image, const std::wstring& loweredName) {
  return Lower(Utf8StringToWide(image)) == loweredName;
}

// The first process of the name (and, with a filter, whose readable path contains it).
bool FindFirst(const wchar_t* exeName, const wchar_t* pathPart, platform::ProcessEntry* found) {
  if (!exeName || !*exeName) return false;
  const std::wstring name = Lower(exeName);
  const std::string part = pathPart ? WideStringToUtf8(pathPart) : std::string();
  for (const platform::ProcessEntry& process : platform::SnapshotProcesses()) {
    if (!SameName(process.exeName, name)) continue;
    // The path filter compares UTF-8 text case-sensitively, and an unreadable (empty) path never
    // passes it.
    if (pathPart && (process.exePath.empty() || process.exePath.find(part) == std::string::npos)) continue;
    *found = process;
    return true;
  }
  return false;
}

std::vector<std::string> Arguments(const wchar_t* parameters) {
  return parameters ? platform::SplitCommandLine(WideStringToUtf8(parameters)) : std::vector<std::string>();
}

// The started program is not waited for; its exit status is collected so no zombie stays.
void Reap(int pid) {
  // The thread is detached, so it outlives this call and ends when the child exits.
  std::thread([pid] { platform::WaitForProcess(pid, -1, nullptr); }).detach();
}

}  // namespace

bool IsProcessRunning(const wchar_t* exeName) {
  platform::ProcessEntry process;
  return FindFirst(exeName, nullptr, &process);
}

bool TerminateProcessByName(const wchar_t* exeName, const wchar_t* pathPart) {
  platform::ProcessEntry process;
  if (!FindFirst(exeName, pathPart, &process)) return false;
  return platform::TerminateProcess(process.pid);
}

bool FindProcessIdByName(const wchar_t* exeName, uint32_t* pid) {
  platform::ProcessEntry process;
  if (!FindFirst(exeName, nullptr, &process)) return false;
  // A null pid still reports whether the process was found.
  if (pid) *pid = static_cast<uint32_t>(process.pid);
  return true;
}

bool KillProcessByName(const wchar_t* exeName) { return TerminateProcessByName(exeName, nullptr); }

// The platform's major version 6 or above counts as true.
bool IsVistaOrLater() { return platform::GetOsVersionInfo().major >= 6; }

bool IsUserAdmin() { return platform::IsRunningAsRoot(); }

bool ShellExecuteUnelevated(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int) {
  if (!file || !*file) return false;
  const std::string program = WideStringToUtf8(file);
  const std::string folder = directory ? WideStringToUtf8(directory) : std::string();
  int pid = 0;
  // Unless the version is at least 6 and the process is admin, the program starts as ourselves.
  // Only that combination goes through the unelevated start.
  const bool started = (!IsVistaOrLater() || !IsUserAdmin())
                           ? platform::StartProcess(program, Arguments(parameters), folder, &pid)
                           : platform::StartProcessUnelevated(program, Arguments(parameters), folder, &pid);
  if (started) Reap(pid);
  return started;
}

bool ShellExecuteRunAs(const wchar_t* file, const wchar_t* parameters, const wchar_t* directory, int) {
  if (!file || !*file) return false;
  std::wstring params = parameters ? parameters : L"";
  // When not admin on version 6 or later, " -Admin" is appended to the parameters, so it becomes
  // the started program's last argument.
  if (IsVistaOrLater() && !IsUserAdmin()) params += L" -Admin";
  int pid = 0;
  const bool started = platform::StartProcess(WideStringToUtf8(file), Arguments(params.c_str()),
                                              directory ? WideStringToUtf8(directory) : std::string(), &pid);
  if (started) Reap(pid);
  return started;
}

bool RunElevatedAndWait(const wchar_t* file, const wchar_t* parameters, int) {
  if (!file || !*file) return false;
  int pid = 0;
  if (!platform::StartProcess(WideStringToUtf8(file), Arguments(parameters), "", &pid)) return false;
  // The -1 start value means a wait that reports no code fails the == 0 test.
  int exitCode = -1;
  return platform::WaitForProcess(pid, -1, &exitCode) && exitCode == 0;
}

void RestartWindows() { WriteLog("Do Restart ..."); }
