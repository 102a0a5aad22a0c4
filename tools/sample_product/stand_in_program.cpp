// The sample product's main program (and uninstaller): appends its argument vector to
// "invocations.log" beside itself and exits 0, so the demo and the tests can see how the
// installer started it. One line per run; arguments are separated by tabs, and a tab, a
// line feed or a backslash inside an argument is written as \t, \n or \\.
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) self = std::filesystem::absolute(argv[0], error);
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i) line += '\t';
    for (const char* c = argv[i]; *c; ++c) {
      if (*c == '\t') line += "\\t";
      else if (*c == '\n') line += "\\n";
      else if (*c == '\\') line += "\\\\";
      else line += *c;
    }
  }
  std::ofstream log(self.parent_path() / "invocations.log", std::ios::app);
  log << line << '\n';
  return 0;
}
