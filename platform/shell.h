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
