// The shell: known folders (XDG), and later shortcuts, URL opening and the folder browser.
#pragma once

#include <string>

namespace platform {

enum class KnownFolder {
  Documents,       // XDG_DOCUMENTS_DIR, else ~/Documents (never HOME itself)
  Downloads,       // the parent of Documents + "/Downloads"
  Desktop,         // XDG_DESKTOP_DIR, else ~/Desktop
  AppData,         // XDG_CONFIG_HOME, else ~/.config
  LocalData,       // XDG_DATA_HOME, else ~/.local/share
  ProgramFiles,    // /opt as root, else ~/.local/opt
  Programs,        // the user's start-menu programs: $XDG_DATA_HOME/applications
  CommonPrograms,  // first XDG_DATA_DIRS entry + /applications as root, else the user's
  QuickLaunch,     // $XDG_DATA_HOME/quick-launch
  Taskbar,         // $XDG_DATA_HOME/taskbar
};

// The folder's native path without a trailing "/"; empty when HOME is not set.
// Nothing is created.
std::string GetKnownFolderPath(KnownFolder folder);

// Whether the process runs as root (it decides program files and the all-users places).
bool IsRunningAsRoot();

}  // namespace platform

// ---- Shortcuts (freedesktop launchers) and opening URLs ----
#include <functional>
#include <vector>

namespace platform {

// A launcher file: what a Windows shell link holds, as far as a .desktop file can say it.
struct DesktopEntry {
  std::string name;                // Name=
  std::string target;              // the program, first word of Exec=
  std::vector<std::string> args;   // the rest of Exec=, each quoted as needed
  std::string workDir;             // Path= (left out when empty)
  std::string icon;                // Icon= (left out when empty)
  std::string comment;             // Comment= (left out when empty)
};

// Writes the entry to path (replacing any file there, through a temporary file and a
// rename), executable so desktops trust it. The folder is never created: false when it
// does not exist or the file cannot be written.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);

// The Exec= value of an entry, quoted and escaped as the Desktop Entry format asks.
std::string DesktopExecLine(const std::string& target, const std::vector<std::string>& args);

// Opens a web page in the user's browser (xdg-open, as the invoking user when running
// under sudo); false when there is no display or no opener.
bool OpenUrl(const std::string& url);
// Replaces the opener (tests, the demo); an empty function restores the default.
void SetUrlOpener(std::function<bool(const std::string&)> opener);

}  // namespace platform
