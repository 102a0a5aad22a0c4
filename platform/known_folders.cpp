/*
 * Maps each KnownFolder to a path under $HOME, following the XDG variables and the user-dirs.dirs
 * file. GetKnownFolderPath is the entry point, and several cases call back into it: Downloads goes
 * through Documents, and Programs, QuickLaunch and Taskbar go through LocalData. UserDir reads its
 * file from the AppData folder. An unset or empty HOME makes every folder come back empty.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/shell.h"

namespace platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

// Trims trailing slashes but keeps a lone "/", e.g. "/home/a//" becomes "/home/a".
std::string StripSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Home() { return StripSlash(Env("HOME")); }

// Reads XDG_<NAME>_DIR from the environment, else from $XDG_CONFIG_HOME/user-dirs.dirs
// (lines like XDG_DOCUMENTS_DIR="$HOME/Documents").
std::string UserDir(const std::string& name) {
  const std::string key = "XDG_" + name + "_DIR";
  std::string value = Env(key.c_str());
  if (value.empty()) {
    std::ifstream in(GetKnownFolderPath(KnownFolder::AppData) + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
      // Only lines starting with the key and '=' match; the loop keeps reading, so the last
      // matching line wins.
      if (line.rfind(key + "=", 0) != 0) continue;
      value = line.substr(key.size() + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    }
  }
  // Only a leading $HOME is expanded; any other variable stays literal and fails the absolute-path
  // check below.
  if (value.rfind("$HOME", 0) == 0) value = Home() + value.substr(5);
  if (value.empty() || value[0] != '/') return {};
  return StripSlash(value);
}

std::string XdgOr(const char* var, const std::string& fallback) {
  std::string value = Env(var);
  // Relative or unset values fall back.
  if (value.empty() || value[0] != '/') return fallback;
  return StripSlash(value);
}

}  // namespace

bool IsRunningAsRoot() { return geteuid() == 0; }

std::string GetKnownFolderPath(KnownFolder folder) {
  const std::string home = Home();
  if (home.empty()) return {};
  switch (folder) {
    case KnownFolder::Documents: {
      std::string docs = UserDir("DOCUMENTS");
      // An entry equal to home itself counts as unset.
      if (docs.empty() || docs == home) docs = home + "/Documents";
      return docs;
    }
    case KnownFolder::Downloads: {
      const std::string docs = GetKnownFolderPath(KnownFolder::Documents);
      const size_t slash = docs.rfind('/');
      // A sibling of Documents: /home/a/Docs gives /home/a/Downloads, and /Docs gives /Downloads.
      return (slash == 0 ? std::string() : docs.substr(0, slash)) + "/Downloads";
    }
    case KnownFolder::Desktop: {
      std::string desktop = UserDir("DESKTOP");
      if (desktop.empty() || desktop == home) desktop = home + "/Desktop";
      return desktop;
    }
    case KnownFolder::AppData:
      return XdgOr("XDG_CONFIG_HOME", home + "/.config");
    case KnownFolder::LocalData:
      return XdgOr("XDG_DATA_HOME", home + "/.local/share");
    case KnownFolder::ProgramFiles:
      return IsRunningAsRoot() ? std::string("/opt") : home + "/.local/opt";
    case KnownFolder::Programs:
      return GetKnownFolderPath(KnownFolder::LocalData) + "/applications";
    case KnownFolder::CommonPrograms: {
      if (!IsRunningAsRoot()) return GetKnownFolderPath(KnownFolder::Programs);
      std::string dirs = Env("XDG_DATA_DIRS");
      // Only the first colon-separated entry is used: "/usr/share:/x" gives
      // /usr/share/applications.
      std::string first = dirs.substr(0, dirs.find(':'));
      if (first.empty() || first[0] != '/') first = "/usr/local/share";
      return StripSlash(first) + "/applications";
    }
    case KnownFolder::QuickLaunch:
      return GetKnownFolderPath(KnownFolder::LocalData) + "/quick-launch";
    case KnownFolder::Taskbar:
      return GetKnownFolderPath(KnownFolder::LocalData) + "/taskbar";
  }
  return {};
}

}  // namespace platform
