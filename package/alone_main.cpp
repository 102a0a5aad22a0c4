/*
 * Parses a 7-Zip-style command line into a Command, runs extraction or packing, and maps each
 * outcome to a result-callback code and a 7-Zip exit code. Run throws CommandLineError for bad
 * arguments and SystemError for a failing library HRESULT. AloneMain catches those and every other
 * exception in one place, so each failure prints one message and reports one result. A
 * process-wide mutex serialises runs, because the callback state set by BeginRun is global.
 */
#include "package/alone_main.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "package/archive_extractor.h"
#include "package/archive_packer.h"

namespace {

enum ExitCode : int {
  kExitOk = 0,
  kExitFatal = 2,
  kExitUserError = 7,
  kExitMemory = 8,
  kExitBreak = 255,
};

struct CommandLineError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct SystemError {
  sevenzip::HRESULT code;
  std::string message;
};

struct Command {
  std::string name;
  std::vector<std::string> paths;  // archive first
  std::string outputFolder;
  bool outputGiven = false;
  std::string password;
  bool passwordGiven = false;
  std::vector<std::pair<std::string, std::string>> properties;
};

// A switch is any argument of two or more characters starting with '-', up to a bare "--". The
// first non-switch is the command and the rest are paths. Example: "x a.7z -oout -y" gives name x,
// paths {a.7z} and output folder out.
Command ParseCommand(int argc, char** argv) {
  Command command;
  bool switchesEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (!switchesEnded && arg == "--") {
      switchesEnded = true;
    } else if (!switchesEnded && arg.size() >= 2 && arg[0] == '-') {
      const char key = arg[1];
      const std::string rest = arg.substr(2);
      if (key == 'o') {
        if (rest.empty()) throw CommandLineError("Empty output folder: -o");
        command.outputFolder = rest;
        command.outputGiven = true;
      } else if (key == 'p') {
        // An empty -p still counts as given, so extraction uses the empty password and does not
        // report the password question.
        command.password = rest;
        command.passwordGiven = true;
      } else if (key == 'm' && !rest.empty()) {
        const size_t eq = rest.find('=');
        // Example: "-mx=9" stores (x, 9). "-mx" alone stores (x, "") because npos leaves the whole
        // rest as the name.
        command.properties.emplace_back(rest.substr(0, eq), eq == std::string::npos ? "" : rest.substr(eq + 1));
      } else if (key == 'y' && rest.empty()) {
        // Overwriting without a question is the only mode here.
      } else {
        throw CommandLineError("Unsupported switch: " + arg);
      }
    } else if (command.name.empty()) {
      command.name = arg;
    } else {
      command.paths.push_back(arg);
    }
  }
  // The checks run in this order, so a missing command is reported before an unsupported one. "a"
  // needs the archive plus at least one source.
  if (command.name.empty()) throw CommandLineError("Cannot find the command");
  if (command.name != "x" && command.name != "a") throw CommandLineError("Unsupported command: " + command.name);
  if (command.paths.empty()) throw CommandLineError("Cannot find archive name");
  if (command.name == "x" && command.paths.size() > 1) throw CommandLineError("Too many archive names");
  if (command.name == "a" && command.paths.size() < 2) throw CommandLineError("Nothing to add");
  return command;
}

// An archive problem prints the count, reports kArchivesWithErrors and exits as fatal, without
// throwing.
int ReportArchiveErrors(unsigned count) {
  alone::PrintLine("Archives with Errors: " + std::to_string(count));
  alone::ReportResult(alone::kArchivesWithErrors);
  return kExitFatal;
}

// The console echo of the arguments goes to the log, which is uploaded after a failure:
// the password switch shows that it was given, never its value or length.
void PrintArguments(int argc, char** argv) {
  bool switchesEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    // Only arguments before "--" can be switches, so only those starting with -p are masked.
    // Argument 0 is the program path and is printed as it is.
    const bool password = i > 0 && !switchesEnded && arg.rfind("-p", 0) == 0;
    if (i > 0 && arg == "--") switchesEnded = true;
    alone::PrintLine((password ? std::string("-p***") : arg) + " ");
  }
}

// The echo comes before parsing, so even a rejected command line is logged. Without -o, extraction
// writes into the current directory.
int Run(int argc, char** argv) {
  PrintArguments(argc, argv);
  const Command command = ParseCommand(argc, argv);
  alone::PercentPrinter printer;
  if (command.name == "x") {
    sevenzip::ExtractOptions options;
    options.archivePath = command.paths[0];
    options.outputFolder = command.outputGiven ? command.outputFolder : ".";
    options.password = command.password;
    options.passwordGiven = command.passwordGiven;
    const sevenzip::ExtractOutcome outcome = sevenzip::ExtractArchive(options, &printer);
    // A failing HRESULT is thrown so AloneMain maps it. Item and open problems arrive as
    // archiveError instead.
    if (outcome.result != sevenzip::kS_OK) throw SystemError{outcome.result, outcome.message};
    if (outcome.archiveError) return ReportArchiveErrors(1);
    alone::PrintLine("Everything is Ok");
    return kExitOk;
  }
  sevenzip::PackOptions options;
  options.archivePath = command.paths[0];
  options.sources.assign(command.paths.begin() + 1, command.paths.end());
  options.password = command.password;
  options.properties = command.properties;
  const sevenzip::PackOutcome outcome = sevenzip::PackArchive(options, &printer);
  if (outcome.result != sevenzip::kS_OK) throw SystemError{outcome.result, outcome.message};
  // Packing errors print a warning count and exit as fatal, but no result code is reported for
  // them.
  if (outcome.errors != 0) {
    alone::PrintLine("WARNINGS for files: " + std::to_string(outcome.errors));
    return kExitFatal;
  }
  alone::PrintLine("Everything is Ok");
  return kExitOk;
}

// Held for a whole AloneMain call, so a second caller waits until EndRun has cleared the first
// run's callbacks.
std::mutex g_runMutex;

}  // namespace

// Because every exception is caught, EndRun follows BeginRun on every path. The catch order
// matters: CommandLineError derives from std::runtime_error, so it must come before the
// std::exception handler.
int AloneMain(int argc, char** argv, void* context, AloneResultCallback onResult, AloneProgressCallback onProgress) {
  std::lock_guard<std::mutex> runLock(g_runMutex);
  alone::BeginRun(context, onResult, onProgress);
  int exitCode = kExitOk;
  try {
    exitCode = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    alone::PrintLine("ERROR: Can't allocate required memory!");
    alone::ReportResult(alone::kOutOfMemory);
    exitCode = kExitMemory;
  } catch (const CommandLineError& e) {
    alone::PrintLine(std::string("Command Line Error:\n") + e.what());
    alone::ReportResult(alone::kBreak);
    exitCode = kExitUserError;
  } catch (const SystemError& e) {
    // Out-of-memory and abort HRESULTs get their own codes. Any other code is printed as eight hex
    // digits, so 0x80004005 prints as 80004005.
    if (e.code == sevenzip::kE_OUTOFMEMORY) {
      alone::PrintLine("ERROR: Can't allocate required memory!");
      alone::ReportResult(alone::kOutOfMemory);
      exitCode = kExitMemory;
    } else if (e.code == sevenzip::kE_ABORT) {
      alone::PrintLine("Break signaled");
      alone::ReportResult(alone::kBreak);
      exitCode = kExitBreak;
    } else {
      char code[16];
      std::snprintf(code, sizeof(code), "%08X", static_cast<unsigned>(e.code));
      alone::PrintLine("System ERROR:\n" + std::string(code) + (e.message.empty() ? "" : " " + e.message));
      alone::ReportResult(alone::kFatalError);
      exitCode = kExitFatal;
    }
  } catch (const std::exception& e) {
    alone::PrintLine(std::string("ERROR:\n") + e.what());
    alone::ReportResult(alone::kFatalError);
    exitCode = kExitFatal;
  } catch (...) {
    alone::PrintLine("Unknown Error");
    alone::ReportResult(alone::kFatalError);
    exitCode = kExitFatal;
  }
  alone::EndRun();
  return exitCode;
}
