/*
 * Tests shortcut files, process lookup and termination, unelevated starts and system-version
 * queries, most of them inside a SandboxHome where the shortcut folders lie. Shortcuts are written
 * as desktop entry files, with .lnk names mapped to .desktop, and the tests read them back line by
 * line. The process tests start copies of a sleep program under a name unique to the test process
 * and watch them through platform::SnapshotProcesses. The version tests install a fixed OS version
 * or kernel machine name through platform overrides and reset them at the end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/process_control.h"
#include "foundation/shortcuts.h"
#include "foundation/system_queries.h"
#include "foundation/text_conversion.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::wstring W(const std::string& text) { return Utf8StringToWide(text); }

// Waits for a file to appear (a started program writes it).
std::string WaitForFile(const std::string& path) {
  // Polls every 10 ms for at most 500 rounds, about five seconds, then reads whatever is at the
  // path.
  for (int i = 0; i < 500 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadText(path);
}

// The common programs folder is the system's for root; for any other user it is the user's
// own programs folder, so that there the two places share one folder.
TEST(Shortcuts, WrittenAndRemovedInEveryPlace) {
  SandboxHome home;
  const bool root = platform::IsRunningAsRoot();
  // For a non-root user, the two program places give the same folder.
  EXPECT_EQ(GetShortcutFolder(kShortcutCommonPrograms) == GetShortcutFolder(kShortcutPrograms), !root);
  const int places[] = {kShortcutQuickLaunch, kShortcutTaskbar, kShortcutPrograms, kShortcutCommonPrograms,
                        kShortcutDesktop};
  for (int where : places) {
    SCOPED_TRACE(where);
    const std::string folder = WideStringToUtf8(GetShortcutFolder(where));
    // rfind from position 0 only matches at the start, so the folder must begin with the sandbox
    // root.
    ASSERT_EQ(folder.rfind(home.Root(), 0), 0u) << folder;  // inside the sandbox
    // Only in this case has the folder already been made, by the kShortcutPrograms round that
    // comes before it in places.
    const bool shared = where == kShortcutCommonPrograms && !root;  // made for the user's programs already
    ASSERT_EQ(fs::exists(folder), shared);
    if (!shared) {
      // A place whose folder does not exist fails and is not created.
      EXPECT_EQ(CreateShortcutAt(L"/opt/Lumenix/lumenix", L"/opt/Lumenix", L"Lumenix", where, nullptr, nullptr,
                                 nullptr, nullptr),
                platform::E_FAIL);
      EXPECT_FALSE(fs::exists(folder));
      // Deleting from a missing folder reports false.
      EXPECT_FALSE(DeleteShortcutFile(where, L"Lumenix.lnk"));
      fs::create_directories(folder);
    }

    // The parameters are appended to the target in Exec with each % doubled, because a lone %
    // starts a field code in desktop entries.
    EXPECT_EQ(CreateShortcutAt(L"/opt/Lumenix/lumenix", L"/opt/Lumenix", L"Lumenix", where, nullptr, L"The product",
                               nullptr, L" --installmode \"a b\" 100%"),
              platform::S_OK);
    const std::string link = folder + "/Lumenix.desktop";
    const std::string text = ReadText(link);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("\nName=Lumenix\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/opt/Lumenix/lumenix --installmode \"a b\" 100%%\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nPath=/opt/Lumenix\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=/opt/Lumenix/lumenix\n"), std::string::npos);  // the target without an icon
    EXPECT_NE(text.find("\nComment=The product\n"), std::string::npos);
    // The expected mode is 0755.
    EXPECT_TRUE(fs::status(link).permissions() == (fs::perms::owner_all | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec));

    // The .lnk name maps to the .desktop file written above.
    EXPECT_TRUE(DeleteShortcutFile(where, L"Lumenix.lnk"));
    EXPECT_FALSE(fs::exists(link));
    EXPECT_TRUE(DeleteShortcutFile(where, L"Lumenix.lnk"));  // already gone is fine
  }
  // Codes outside 0 to 4 mean the desktop.
  EXPECT_EQ(GetShortcutFolder(17), GetShortcutFolder(kShortcutDesktop));
}

TEST(Shortcuts, ProgramGroupsAndGivenFolders) {
  SandboxHome home;
  EXPECT_EQ(CreateShortcutAt(L"/t", L"/w", nullptr, kShortcutDesktop, nullptr, nullptr, nullptr, nullptr),
            platform::E_POINTER);
  EXPECT_EQ(CreateShortcutAt(nullptr, L"/w", L"x", kShortcutDesktop, nullptr, nullptr, nullptr, nullptr),
            platform::E_POINTER);
  // A given folder that does not exist fails instead of being created.
  EXPECT_EQ(CreateShortcutAt(L"/t", W(home.Path("nowhere")).c_str(), L"x",
                             kShortcutGivenFolder, nullptr, nullptr, nullptr, nullptr),
            platform::E_FAIL);
  EXPECT_EQ(CreateShortcutAt(L"/t", W(home.Root()).c_str(), L"Here", kShortcutGivenFolder, nullptr, nullptr, L"/i.png",
                             nullptr),
            platform::S_OK);
  // An explicit icon replaces the target as Icon.
  EXPECT_NE(ReadText(home.Path("Here.desktop")).find("\nIcon=/i.png\n"), std::string::npos);

  for (int where : {kShortcutPrograms, kShortcutCommonPrograms}) {
    const std::string folder = WideStringToUtf8(GetShortcutFolder(where));
    fs::create_directories(folder);
    // The group name becomes a subfolder of the place. For a non-root user, both rounds write the
    // same file.
    EXPECT_EQ(CreateShortcutAt(L"/opt/L/l", L"/opt/L", L"Lumenix", where, L"Tarvex", nullptr, nullptr, nullptr),
              platform::S_OK);
    EXPECT_TRUE(fs::exists(folder + "/Tarvex/Lumenix.desktop"));
  }
  fs::create_directories(home.Path("Desktop"));
  // The call still returns true; the Desktop folder surviving shows that nothing was removed.
  EXPECT_TRUE(DeleteShortcutFolder(kShortcutDesktop, L".."));  // refused: never above the place
  EXPECT_TRUE(fs::exists(home.Path("Desktop")));
  // The group goes from both program places, but the places' own folder stays.
  EXPECT_TRUE(DeleteProgramGroup(L"Tarvex"));
  EXPECT_FALSE(fs::exists(WideStringToUtf8(GetShortcutFolder(kShortcutPrograms)) + "/Tarvex"));
  EXPECT_FALSE(fs::exists(WideStringToUtf8(GetShortcutFolder(kShortcutCommonPrograms)) + "/Tarvex"));
  EXPECT_TRUE(fs::exists(WideStringToUtf8(GetShortcutFolder(kShortcutPrograms))));
}

TEST(Shortcuts, NamesFromTheTarget) {
  SandboxHome home;
  // With no name given, the shortcut is named after the target's file name, with its last
  // extension replaced by .desktop. Backslashes also separate folders, a dot in a folder name is
  // ignored, and a leading dot does not start an extension.
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L"/opt/x/Lumenix.exe", "Lumenix.desktop"},
      {L"/opt/x/run", "run.desktop"},  // no extension: one is appended
      {L"/opt/x/ab", "ab.desktop"},    // a short name is never cut
      {L"C:\\x\\tool.bin", "tool.desktop"},
      {L"/opt/x.y/.hidden", ".hidden.desktop"},
  };
  for (const auto& [target, file] : cases) {
    EXPECT_TRUE(CreateShortcut(target, W(home.Root()).c_str(), nullptr, nullptr, 0, nullptr, nullptr, nullptr, 1));
    EXPECT_TRUE(fs::exists(home.Path(file))) << file;
  }
  // A null folder or a null target makes the call fail.
  EXPECT_FALSE(CreateShortcut(L"/t", nullptr, L"x", nullptr, 0, nullptr, nullptr, nullptr, 1));
  EXPECT_FALSE(CreateShortcut(nullptr, W(home.Root()).c_str(), L"x", nullptr, 0, nullptr, nullptr, nullptr, 1));
}

TEST(Processes, OneOfTwoRunningCopiesIsTerminated) {
  SandboxHome home;
  // The process id in the name keeps copies from other test runs out of the matches.
  const std::string name = "lmxhelper-" + std::to_string(::getpid());
  const std::string helper = home.Path(name);
  fs::copy_file("/bin/sleep", helper);
  fs::permissions(helper, fs::perms::owner_all);
  int first = 0, second = 0;
  ASSERT_TRUE(platform::StartProcess(helper, {"30"}, "", &first));
  ASSERT_TRUE(platform::StartProcess(helper, {"30"}, "", &second));
  const std::wstring upper = W("LMXHELPER-" + std::to_string(::getpid()));
  // Waits up to two seconds for both copies to appear in the snapshot before querying.
  for (int i = 0; i < 200; ++i) {
    int seen = 0;
    for (const auto& p : platform::SnapshotProcesses()) seen += p.exeName == name;
    if (seen == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Matching by name ignores case.
  EXPECT_TRUE(IsProcessRunning(upper.c_str()));
  uint32_t pid = 0;
  EXPECT_TRUE(FindProcessIdByName(W(name).c_str(), &pid));
  // The lookup returns the lower of the two process ids.
  EXPECT_EQ(static_cast<int>(pid), std::min(first, second));

  // A folder filter that matches neither copy's location ends nothing.
  EXPECT_FALSE(TerminateProcessByName(W(name).c_str(), L"/some/other/folder"));
  // Only one copy, the one with the lower id, is ended per call.
  EXPECT_TRUE(TerminateProcessByName(upper.c_str(), W(home.Root()).c_str()));
  int code = 0;
  const int killed = std::min(first, second), survivor = std::max(first, second);
  ASSERT_TRUE(platform::WaitForProcess(killed, 5000, &code));
  // The test expects a kill by signal 9 to be reported as 128 + 9 = 137.
  EXPECT_EQ(code, 128 + 9);
  EXPECT_FALSE(platform::WaitForProcess(survivor, 100, &code));  // exactly one was ended

  // KillProcessByName has no folder filter and ends the remaining copy.
  EXPECT_TRUE(KillProcessByName(W(name).c_str()));
  ASSERT_TRUE(platform::WaitForProcess(survivor, 5000, &code));
  EXPECT_FALSE(IsProcessRunning(W(name).c_str()));
  // With no copy left there is nothing to terminate, so the call returns false.
  EXPECT_FALSE(TerminateProcessByName(W(name).c_str(), nullptr));
}

// A script that records its argument vector, user and HOME.
std::string MakeRecorder(const std::string& folder) {
  const std::string script = folder + "/recorder.sh";
  // The output goes to out.tmp and is then renamed to out, so a waiter that sees out always reads
  // the complete record.
  std::ofstream(script) << "#!/bin/sh\n{ printf '%s\\n' \"$0\" \"$@\"; echo \"uid=$(id -u) home=$HOME user=$USER\"; }"
                           " > \"$(dirname \"$0\")/out.tmp\"\nmv \"$(dirname \"$0\")/out.tmp\" \"$(dirname \"$0\")/out\"\n";
  // Mode 0755 lets a user dropped from root run the script.
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  return script;
}

// Restarting the machine is left to the user here; the request is only logged.
TEST(Processes, RestartIsOnlyLogged) {
  LogLines log;
  RestartWindows();
  // Exactly this one log line is expected.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"Do Restart ..."});
}

TEST(Processes, UnelevatedStartPassesTheProgramNameFirst) {
  SandboxHome home;
  const std::string script = MakeRecorder(home.Root());
  // Parameters are split on whitespace, and a double space yields no empty argument; a null
  // parameter string passes none. The script path always comes first, as $0.
  const std::pair<const wchar_t*, const char*> cases[] = {
      {L" --installmode --runapp", "--installmode\n--runapp\n"},
      {L"/install  /add_plan", "/install\n/add_plan\n"},
      {nullptr, ""},
  };
  for (const auto& [params, expected] : cases) {
    fs::remove(home.Path("out"));
    ASSERT_TRUE(ShellExecuteUnelevated(W(script).c_str(), params, W(home.Root()).c_str(), 1));
    const std::string out = WaitForFile(home.Path("out"));
    // Only the part before "uid=" is compared, because the user and HOME vary by runner.
    EXPECT_EQ(out.substr(0, out.find("uid=")), script + "\n" + expected);
  }
  // A program that cannot be started reports false.
  EXPECT_FALSE(ShellExecuteUnelevated(L"/nonexistent/program", nullptr, nullptr, 1));
}

// Whether every folder from the root down to path lets other users through.
bool OthersMayEnter(const fs::path& path) {
  fs::path folder;
  // Iterating a path yields the root first and then each component, so folder grows one level at a
  // time; stat follows symbolic links.
  for (const fs::path& part : path) {
    folder /= part;
    struct stat st {};
    // Other users need the execute bit on every folder to pass through.
    if (::stat(folder.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  }
  return true;
}

TEST(Processes, UnelevatedStartFromRootUnderSudoDropsToTheUser) {
  // Dropping to another user needs root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  SandboxHome home;
  // A folder the unprivileged user may enter and write: beside the sandbox, or, when a folder
  // above the tests' folder is closed to other users (a clone below /root), in /tmp.
  fs::permissions(home.Root(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  std::string folder = home.Root() + "-shared";
  if (!OthersMayEnter(fs::path(home.Root()).parent_path())) {
    char name[] = "/tmp/lumenix-unelevated-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder = name;
  }
  // Removes the shared folder even when an ASSERT returns early.
  struct Remove {
    std::string folder;
    ~Remove() { fs::remove_all(folder); }
  } remove{folder};
  fs::create_directories(folder);
  // Full permissions let the dropped user write out.tmp and rename it.
  fs::permissions(folder, fs::perms::all);
  const std::string script = MakeRecorder(folder);
  // home.Set records the old values, so the SUDO variables are restored when the sandbox goes
  // away.
  home.Set("SUDO_UID", "65534");
  home.Set("SUDO_GID", "65534");
  home.Set("SUDO_USER", "nobody");
  ASSERT_TRUE(ShellExecuteUnelevated(W(script).c_str(), L"--runapp", W(folder).c_str(), 1));
  const std::string out = WaitForFile(folder + "/out");
  // The script must run as uid 65534 taken from SUDO_UID, with HOME and USER of that account
  // instead of the sandbox HOME.
  EXPECT_EQ(out, script + "\n--runapp\nuid=65534 home=/nonexistent user=nobody\n");
}

TEST(SystemQueries, VersionTables) {
  struct Case {
    uint32_t major, minor, build;
    const char* shortName;
    bool win7OrLater;
  } const cases[] = {
      {10, 0, 22000, "win11", true}, {10, 0, 19045, "win10", true}, {6, 3, 9600, "win8.1", true},
      {6, 2, 9200, "win8", true},    {6, 1, 7601, "win7", true},    {6, 0, 6002, "vista", false},
      {6, 4, 9841, "unknown", true}, {5, 1, 2600, "xp", false},     {7, 0, 1, "xp", true},
  };
  // Each row installs a version through SetOsVersionInfo and checks the short name, the version
  // test and its single log line.
  for (const Case& c : cases) {
    platform::OsVersionInfo info;
    info.major = c.major;
    info.minor = c.minor;
    info.build = c.build;
    platform::SetOsVersionInfo(info);
    EXPECT_EQ(GetOsShortName(), c.shortName) << c.major << "." << c.minor << "." << c.build;
    LogLines log;
    EXPECT_EQ(IsWindows7OrLater(), c.win7OrLater) << c.major << "." << c.minor;
    // The log records major and minor joined by a comma.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Window Version : " + std::to_string(c.major) + "," +
                                                    std::to_string(c.minor)});
    EXPECT_EQ(IsVistaOrLater(), c.major >= 6);
    uint32_t major = 0, minor = 0, build = 0;
    GetNtVersionNumbers(&major, &minor, &build);
    // The low 16 bits must equal the set build and the top 4 bits must all be set, so 22000
    // (0x55F0) gives a value whose low half is 0x55F0 and whose top nibble is 0xF.
    EXPECT_EQ(build & 0xFFFF, c.build);
    EXPECT_EQ(build >> 28, 0xFu);
  }
  platform::OsVersionInfo x86;
  x86.is64Bit = false;
  platform::SetOsVersionInfo(x86);
  EXPECT_FALSE(Is64BitWindows());
  // ResetOsVersionInfo drops the override, and the test expects the real host to be 64-bit.
  platform::ResetOsVersionInfo();
  EXPECT_TRUE(Is64BitWindows());
}

// The native system facts come from the kernel: its machine name and page size.
TEST(SystemQueries, NativeSystemInfoFromTheKernel) {
  for (const auto& [machine, architecture] : {std::pair<const char*, uint16_t>{"x86_64", kProcessorArchitectureAmd64},
                                              {"aarch64", kProcessorArchitectureAmd64},
                                              {"i686", kProcessorArchitectureIntel}}) {
    // Overrides the machine name the kernel reports, so each row looks like another architecture.
    platform::SetKernelMachineOverride(machine);
    SYSTEM_INFO info{};
    GetNativeSystemInfoSafe(&info);
    EXPECT_EQ(info.wProcessorArchitecture, architecture) << machine;
    EXPECT_EQ(Is64BitWindows(), architecture == kProcessorArchitectureAmd64) << machine;
    // The page size is compared with the kernel's own value, not with a constant.
    EXPECT_EQ(info.dwPageSize, static_cast<uint32_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
  }
  // An empty name removes the override.
  platform::SetKernelMachineOverride("");
}

// Links planted where the shortcut or its temporary file go are never written through.
TEST(Shortcuts, PlantedLinksAreNotFollowed) {
  SandboxHome home;
  const std::string folder = WideStringToUtf8(GetShortcutFolder(kShortcutDesktop));
  fs::create_directories(folder);
  const std::string victim = home.Path("victim");
  {
    std::ofstream out(victim);
    out << "precious";
  }
  // Mode 0600 is checked again after the write, to show that no permission change reached the
  // victim through the link.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  const std::string link = folder + "/Lumenix.desktop";
  // This is the temporary name a writer would predict: the shortcut path plus ".tmp-" and the
  // process id.
  const std::string planted = link + ".tmp-" + std::to_string(::getpid());
  fs::create_symlink(victim, planted);
  EXPECT_EQ(CreateShortcutAt(L"/opt/L/l", L"/opt/L", L"Lumenix", kShortcutDesktop, nullptr, nullptr, nullptr, nullptr),
            platform::S_OK);
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(fs::is_symlink(planted));
  EXPECT_FALSE(fs::is_symlink(link));
  // The new shortcut landed at its own name as a regular file.
  EXPECT_NE(ReadText(link).find("\nExec=/opt/L/l\n"), std::string::npos);

  // A link at the shortcut's own name is replaced by the new file.
  fs::remove(link);
  fs::create_symlink(victim, link);
  EXPECT_EQ(CreateShortcutAt(L"/opt/L/l", L"/opt/L", L"Lumenix", kShortcutDesktop, nullptr, nullptr, nullptr, nullptr),
            platform::S_OK);
  EXPECT_EQ(ReadText(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(link));
  size_t files = 0;
  // Exactly one regular file means only the replaced shortcut: no temporary is left, and the
  // planted link is not counted.
  for (const auto& entry : fs::directory_iterator(folder)) files += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
  EXPECT_EQ(files, 1u);
}

}  // namespace
