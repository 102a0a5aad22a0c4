/*
 * Compiles a named locale with localedef into a fresh temporary folder, points LOCPATH there and
 * switches LC_CTYPE to it; the destructor puts LOCPATH and LC_CTYPE back as they were and deletes
 * the folder. Each failure leaves its reason in error_ and stops the constructor.
 */
#include "tests/support/private_locale.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <vector>

#include "platform/file.h"

extern char** environ;

namespace {

// Runs a program found on PATH with its output thrown away; its exit status, or -1.
int RunQuietly(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp searches PATH; standard input stays the caller's.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A process ended by a signal counts as -1, like a failed spawn or wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

PrivateLocale::PrivateLocale(const std::string& name) {
  // Saved before any change, also when a later step fails, since the destructor restores them in
  // every case.
  savedCType_ = std::setlocale(LC_CTYPE, nullptr);
  if (const char* path = std::getenv("LOCPATH")) savedLocPath_ = path;
  // The name splits at its first dot: de_DE.UTF-8 gives input de_DE and charmap UTF-8, written to
  // folder_/de_DE.UTF-8, where LOCPATH lets setlocale find it by the full name.
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    error_ = "no charmap in the locale name " + name;
    return;
  }
  folder_ = platform::CreateUniqueTempFolder("", "lumenix-locale-");
  if (folder_.empty()) {
    error_ = "no temporary folder for the locale";
    return;
  }
  // Warnings (exit status 1) still leave a usable locale.
  const int status = RunQuietly({"localedef", "-i", name.substr(0, dot), "-f", name.substr(dot + 1), folder_ + "/" + name});
  if (status != 0 && status != 1) {
    error_ = "localedef cannot make " + name + " (are the locales package's sources in /usr/share/i18n?)";
    return;
  }
  setenv("LOCPATH", folder_.c_str(), 1);
  if (!std::setlocale(LC_CTYPE, name.c_str())) error_ = "the C library does not take the locale " + name;
}

PrivateLocale::~PrivateLocale() {
  // The locale found before is found where it was found.
  if (savedLocPath_) {
    setenv("LOCPATH", savedLocPath_->c_str(), 1);
  } else {
    unsetenv("LOCPATH");
  }
  std::setlocale(LC_CTYPE, savedCType_.c_str());
  if (!folder_.empty()) platform::DeleteTree(folder_);
}
