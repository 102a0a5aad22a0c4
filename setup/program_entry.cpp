#include "setup/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/folders.h"
#include "foundation/log.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/gui/window.h"
#include "reporting/report_builders.h"
#include "setup/toolkit/info_view.h"
#include "setup/dialog/setup_dlg.h"
#include "setup/toolkit/window_shadow.h"
#include "setup/product/product_config.h"
#include "setup/product/setup_params.h"
#include "setup/texts/ui_text.h"

namespace {
constexpr const char* kInstallerVersion = "1.0.6.0";

// The name the program was started by, for its messages on stderr.
std::string ProgramName(int argc, char** argv) {
  std::string program = argc > 0 && argv && argv[0] ? argv[0] : "LumenixSetup";
  program.erase(0, program.find_last_of('/') + 1);
  return program;
}
}  // namespace

std::wstring BuildLogPath() {
  const std::wstring folder = GetCfgInstallFolderNameW() + L"\\Log\\";
  return GetDocumentsPath(folder.c_str(), L"install.log", true);
}

void StartProcessLog() {
  GetLog()->Init(BuildLogPath().c_str());
  GetLog()->SetCallback(AppendInfoViewLog);
  WriteLog("Setup Init. Version %s", kInstallerVersion);
  WriteLog(platform::Is64BitSystem() ? "System Mode : x64" : "System Mode : x86");
  if (IsSetupTestMode()) WriteLog("Test Mode : true\n");
}

int RunSetupProgram(int argc, char** argv) {
  // The X server ending at a logout, or a statistics server closing its end, must fail the write
  // that meets it (the loss then takes the close path) rather than end the process by SIGPIPE in
  // the middle of a download, leaving its part behind. Set before any thread starts.
  platform::IgnoreBrokenPipes();
  // Without its display the installer would run unseen (its pages wait for presses, or it
  // installs with no window anywhere): it says so and ends before anything is done.
  std::string display;
  platform::DisplayProblem problem = platform::DisplayProblem::CannotOpen;
  if (!platform::OpenWindowSystem(&display, &problem)) {
    const std::string program = ProgramName(argc, argv);
    switch (problem) {
      case platform::DisplayProblem::NotSet:
        std::fprintf(stderr, "%s: no X display to show the installer on: DISPLAY is not set\n", program.c_str());
        break;
      case platform::DisplayProblem::Empty:
        std::fprintf(stderr, "%s: no X display to show the installer on: DISPLAY is empty\n", program.c_str());
        break;
      case platform::DisplayProblem::NoAnswer:
        std::fprintf(stderr,
                     "%s: the X display \"%s\" (named by DISPLAY) did not answer within %d seconds: nothing to show "
                     "the installer on\n",
                     program.c_str(), display.c_str(), platform::kDisplayAnswerSeconds);
        break;
      case platform::DisplayProblem::CannotOpen:
        std::fprintf(stderr, "%s: cannot open the X display \"%s\" (named by DISPLAY) to show the installer on\n",
                     program.c_str(), display.c_str());
        break;
    }
    return 1;
  }

  // A logout, a shutdown, kill or Ctrl+C ends the installer as a close does, without the
  // question: the download stops and its part goes, and the statistics say so. The signals are
  // taken until the dialog's threads have ended, so that a second one cannot cut that short.
  ClearSetupEndSignal();
  platform::WatchEndSignals(CloseSetupOnSignal);
  // The display going away (a logout ends the X server, an ssh -X connection drops) ends it the
  // same way: there is nobody left to answer a question, and the part must not stay.
  std::string program = ProgramName(argc, argv);
  platform::WatchDisplayLoss([program](const std::string& display) {
    std::fprintf(stderr,
                 "%s: the X display \"%s\" went away: the installer closes as its close button would, without "
                 "asking\n",
                 program.c_str(), display.c_str());
    CloseSetupOnDisplayLoss();
  });

  // The program's names in the string table; nothing reads them afterwards.
  wchar_t title[100] = {};
  wchar_t windowClass[100] = {};
  platform::LoadStringW(nullptr, 103, title, 100);
  platform::LoadStringW(nullptr, 109, windowClass, 100);

  StartProcessLog();
  // The reports name the user-interface language; reporting/ cannot reach the texts itself.
  SetReportLanguageCodeSource(&GetUiLanguageCode);
  OpenInfoView();
  CWindowShadow::InitShadowClass(nullptr);

  // The dialog's modal loop is the program's main loop.
  CreateSetupDialog();
  platform::DialogBoxParamW(nullptr, platform::MAKEINTRESOURCEW(130), nullptr, SetupDialogProc, 0);
  ReleaseSetupDialog();
  platform::StopWatchingEndSignals();
  platform::WatchDisplayLoss(nullptr);
  CloseInfoView();
  // Without its display the program did not end as asked: it says so by its code.
  return SetupDisplayLost() ? 1 : 0;
}

void EndSetupProcess(int code) {
  std::fflush(nullptr);
  // Ended by a signal, the program says so to whoever started it, as the signal would have.
  if (const int signal = SetupEndSignal()) platform::EndProcessBySignal(signal);
  std::_Exit(code);
}
