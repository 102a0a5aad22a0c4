/*
 * Turns ANSI or UTF-8 file and parameter texts into an argument vector and starts the program
 * through the platform child-process layer, either detached or waited for. AnsiToNative converts
 * the ANSI texts, MakeStart puts the file first and the split parameters after it, and RunNative
 * or RunAndWait do the starting. RunCommandToFileA builds its own vector and sends the output to a
 * file it creates beforehand.
 */
#include "foundation/utility/programs.h"

#include <fstream>
#include <string>

#include "foundation/utility/encodings.h"
#include "platform/child_process.h"
#include "platform/codepage.h"

namespace libutil {
namespace {

// A null text gives an empty string, which the callers read as no file or as no parameters.
std::string AnsiToNative(const char* text) {
  return text ? platform::ToNativePath(UtilAnsiToWide(text)) : std::string();
}

// Working folder for a detached start: "/bin/ls" gives "/bin", "/ls" gives "/" and "ls" gives an
// empty string.
std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : file.substr(0, slash);
}

platform::ChildStart MakeStart(const std::string& file, const std::string& params) {
  platform::ChildStart start;
  start.argv.push_back(file);
  for (auto& a : platform::SplitCommandLine(params)) start.argv.push_back(std::move(a));
  return start;
}

// kWaitForever is passed on as -1. A Failed wait returns false without touching *exitCode; any
// other outcome stores the code, but only Exited returns true.
bool RunAndWait(const platform::ChildStart& start, uint32_t timeoutMs, int* exitCode) {
  int pid = -1;
  if (!platform::StartChild(start, &pid)) return false;
  int code = 0;
  const auto result =
      platform::WaitChild(pid, timeoutMs == kWaitForever ? -1 : static_cast<int64_t>(timeoutMs), &code);
  if (result == platform::ChildWait::Failed) return false;
  if (exitCode) *exitCode = code;
  return result == platform::ChildWait::Exited;
}

bool RunNative(const std::string& file, const std::string& params) {
  if (file.empty()) return false;
  platform::ChildStart start = MakeStart(file, params);
  start.workDir = FolderOf(file);
  return platform::StartDetachedChild(start);
}

}  // namespace

bool RunProgramA(const char* file, const char* params, int show) {
  return RunNative(AnsiToNative(file), AnsiToNative(params));
}

bool RunProgramAndWaitA(const char* file, const char* params, int show, uint32_t timeoutMs, int* exitCode) {
  const std::string native = AnsiToNative(file);
  if (native.empty()) return false;
  return RunAndWait(MakeStart(native, AnsiToNative(params)), timeoutMs, exitCode);
}

bool RunProgramUtf8(const char* file, const char* params, int show) {
  if (!file || !IsValidUtf8(file)) return false;
  const std::string p = params && IsValidUtf8(params) ? params : "";
  return RunNative(file, p);
}

bool RunProgramAndWaitUtf8(const char* file, const char* params, int show, uint32_t timeoutMs,
                           int* exitCode) {
  if (!file || !*file || !IsValidUtf8(file)) return false;
  const std::string p = params && IsValidUtf8(params) ? params : "";
  return RunAndWait(MakeStart(file, p), timeoutMs, exitCode);
}

bool RunCommandToFileA(const char* command, const char* arguments, const char* outFile, uint32_t timeoutMs,
                       int* exitCode) {
  if (!command || !outFile) return false;
  // The file is created or emptied before the start, so a failure to create it returns false with
  // no program run.
  const std::string output = AnsiToNative(outFile);
  {
    std::ofstream create(output, std::ios::binary | std::ios::trunc);
    if (!create) return false;
  }
  // A null arguments text becomes empty, and the joined line is split again, so quotes in either
  // part decide where arguments begin and end.
  std::string line = AnsiToNative(command) + " " + AnsiToNative(arguments);
  platform::ChildStart start;
  start.argv = platform::SplitCommandLine(line);
  start.outputPath = output;
  return RunAndWait(start, timeoutMs, exitCode);
}

int ReturnTrueStub() { return 1; }

}  // namespace libutil
