/*
 * Builds freedesktop launcher files and opens URLs. DesktopExecLine quotes each word with
 * QuoteExecArgument, and WriteDesktopEntry escapes that line and the other fields with EscapeValue
 * before writing the file through ReplaceFileContents. OpenUrl calls a replaceable opener guarded
 * by a mutex. Without one, it starts xdg-open and reaps it on a detached thread.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/shell.h"

namespace platform {
namespace {

// Escapes of the format's string values.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Only a space at the very start of the value is written as \s; later spaces stay as they
      // are.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string QuoteExecArgument(const std::string& arg) {
  std::string text;
  for (char c : arg) {
    if (c == '%') text += "%%";  // no field codes
    else text += c;
  }
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  // A word with no reserved character is written bare, while an empty word is quoted as "" so it
  // stays a word. For example, a b$ becomes "a b\$".
  if (!text.empty() && text.find_first_of(kReserved) == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::mutex gOpenerMutex;
std::function<bool(const std::string&)> gOpener;

}  // namespace

std::string DesktopExecLine(const std::string& target, const std::vector<std::string>& args) {
  std::string line = QuoteExecArgument(target);
  for (const std::string& arg : args) line += " " + QuoteExecArgument(arg);
  return line;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  struct stat info;
  // Only the folder's existence is checked. A path without a slash is taken relative to the
  // current folder, and "/name" yields an empty folder and is refused.
  if (folder.empty() || ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;

  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeValue(entry.name) + "\n";
  // The Exec line is quoted first and escaped afterwards, so each backslash added by quoting is
  // doubled: \$ in the line appears as \\$ in the file.
  text += "Exec=" + EscapeValue(DesktopExecLine(entry.target, entry.args)) + "\n";
  if (!entry.workDir.empty()) text += "Path=" + EscapeValue(entry.workDir) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeValue(entry.icon) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + EscapeValue(entry.comment) + "\n";
  text += "Terminal=false\n";

  return ReplaceFileContents(path, text, 0755, false);
}

void SetUrlOpener(std::function<bool(const std::string&)> opener) {
  std::lock_guard<std::mutex> guard(gOpenerMutex);
  gOpener = std::move(opener);
}

bool OpenUrl(const std::string& url) {
  std::function<bool(const std::string&)> opener;
  {
    std::lock_guard<std::mutex> guard(gOpenerMutex);
    // The opener is copied under the lock and called outside it, so a slow opener never blocks
    // SetUrlOpener.
    opener = gOpener;
  }
  if (opener) return opener(url);
  if (url.empty() || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))) return false;
  if (FindProgramInPath("xdg-open").empty()) return false;
  int pid = 0;
  if (!StartProcessUnelevated("xdg-open", {url}, "", &pid)) return false;
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();  // no zombie left behind
  return true;
}

}  // namespace platform
