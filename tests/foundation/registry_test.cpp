/*
 * Exercises CMyRegKey, a registry-style store of keys and typed values, and the helpers built on
 * it for uninstall entries, run-once commands, file associations and the shell icon size. Each
 * test creates a SandboxHome first, and the checks that keys are missing at the start expect each
 * test to see an empty store. Keys are opened through backslash-separated paths, either without
 * creation or with creation of missing parents, and values are set and queried through the open
 * handle. Later tests check that writers in two threads or two processes lose no value, and that
 * the store, whose keys appear as folders holding a ".values" file, never writes through planted
 * symbolic links.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/my_reg_key.h"
#include "foundation/registry_values.h"
#include "tests/support/temp_home.h"

using namespace platform;

namespace {

// Opens without creating, so a missing key reports false and the store is left unchanged.
bool KeyExists(const char* path) {
  CMyRegKey key;
  return key.Open(HKEY_LOCAL_MACHINE, path, false) == ERROR_SUCCESS;
}

TEST(Registry, OpenCreatesOnlyWhenAsked) {
  SandboxHome home;
  CMyRegKey key;
  // Without create, a missing path fails and none of its parents is made.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvex\\Deep\\Key", false), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(KeyExists("SOFTWARE\\Tarvex"));
  // Value calls on a key that failed to open change nothing.
  EXPECT_EQ(key.SetString("a", "b"), ERROR_INVALID_HANDLE);

  // With create, every missing level down to Key is made, and SubKey reports the path exactly as
  // passed.
  EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvex\\Deep\\Key", true), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists("SOFTWARE\\Tarvex\\Deep"));
  EXPECT_EQ(key.SubKey(), "SOFTWARE\\Tarvex\\Deep\\Key");
}

TEST(Registry, KeyAndValueNamesIgnoreCaseAndSeparators) {
  SandboxHome home;
  {
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tarvex", true), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Path", "/opt/one"), ERROR_SUCCESS);
  }
  // Different case, a trailing separator, a leading one and an empty segment from a doubled one
  // all resolve to the key created above. The value name "PATH" finds "Path".
  for (const char* path : {"Software\\tarvex", "SOFTWARE\\TARVEX\\", "\\software\\\\Tarvex"}) {
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, path, true), ERROR_SUCCESS) << path;
    std::string value;
    EXPECT_EQ(key.QueryString("PATH", &value), ERROR_SUCCESS) << path;
    EXPECT_EQ(value, "/opt/one");
  }
  CMyRegKey root;
  // An empty path opens the hive's root, so its enumeration lists the top-level keys.
  ASSERT_EQ(root.Open(HKEY_LOCAL_MACHINE, "", false), ERROR_SUCCESS);
  RegKeyInfo info;
  ASSERT_EQ(root.QueryInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, 1u);  // one "SOFTWARE", created with the case first given
  RegKeyName name;
  ASSERT_EQ(root.EnumKey(0, &name), ERROR_SUCCESS);
  EXPECT_STREQ(name.name, "SOFTWARE");
  EXPECT_EQ(name.length, 256u);
  EXPECT_EQ(root.EnumKey(1, &name), ERROR_NO_MORE_ITEMS);
}

TEST(Registry, NamesThatAreNotPlainFolderNamesRoundTrip) {
  SandboxHome home;
  CMyRegKey parent;
  ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes", true), ERROR_SUCCESS);
  // Each name could clash with a file-system path: ".values" is the store's own values file name,
  // ".." is a parent reference, and "a/b" holds a slash that is no key separator here. Each must
  // still become its own subkey.
  const std::vector<std::string> names = {".values", "..", "a/b", "50%", ".txt"};
  for (const std::string& name : names) {
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Classes\\" + name).c_str(), true), ERROR_SUCCESS) << name;
    // An empty value name sets the key's default value.
    ASSERT_EQ(key.SetString("", name.c_str()), ERROR_SUCCESS);
  }
  RegKeyInfo info;
  ASSERT_EQ(parent.QueryInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.subKeys, names.size());
  // The default values went to the children, so the parent holds none, and the child named
  // ".values" did not become the parent's values.
  EXPECT_EQ(info.values, 0u);
  for (const std::string& name : names) {
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Classes\\" + name).c_str(), false), ERROR_SUCCESS);
    std::string value;
    EXPECT_EQ(key.QueryString("", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, name);
  }
}

TEST(Registry, QueryStringLimitAndTypeChecks) {
  SandboxHome home;
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Tarvex", true), ERROR_SUCCESS);
  // 199 characters plus the terminator make 200 bytes, which QueryString accepts; 200 characters
  // make 201 bytes and go over the limit.
  const std::string text199(199, 'a'), text200(200, 'b');
  key.SetString("s199", text199.c_str());
  key.SetString("s200", text200.c_str());
  key.SetDword("d", 0x01020304);
  key.SetBinary("raw200", std::string(200, 'r').data(), 200);  // no terminating NUL

  std::string out = "unchanged";
  // Over the limit, the call returns ERROR_MORE_DATA and leaves the output string untouched.
  EXPECT_EQ(key.QueryString("s200", &out), ERROR_MORE_DATA);
  EXPECT_EQ(out, "unchanged");
  EXPECT_EQ(key.QueryString("s199", &out), ERROR_SUCCESS);
  EXPECT_EQ(out, text199);
  // Binary data without a terminator is read as exactly its 200 stored bytes.
  EXPECT_EQ(key.QueryString("raw200", &out), ERROR_SUCCESS);
  EXPECT_EQ(out, std::string(200, 'r'));  // no byte beyond the value is read
  EXPECT_EQ(key.QueryString("missing", &out), ERROR_FILE_NOT_FOUND);

  int number = 7;
  EXPECT_EQ(key.QueryDwordChecked("d", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0x01020304);
  key.SetString("short", "3");
  // The string "3" is stored as 2 bytes, within 4, so the type check decides. The 200-byte s199
  // fails the size check first, so size is checked before type.
  EXPECT_EQ(key.QueryDwordChecked("short", &number), CMyRegKey::kWrongType);
  EXPECT_EQ(key.QueryDwordChecked("s199", &number), ERROR_MORE_DATA);  // too long for 4 bytes
  EXPECT_EQ(key.QueryDword("missing", &number), ERROR_FILE_NOT_FOUND);

  char buffer[260] = {};
  uint32_t size = sizeof(buffer);
  // A DWORD value is not string data. For a string, size is updated to the stored byte count: 199
  // characters plus the terminator.
  EXPECT_EQ(key.QueryStringData("d", buffer, &size), CMyRegKey::kWrongType);
  size = sizeof(buffer);
  EXPECT_EQ(key.QueryStringData("s199", buffer, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 200u);

  std::wstring wide;
  EXPECT_EQ(key.QueryWString("s199", &wide), ERROR_SUCCESS);
  EXPECT_EQ(wide, std::wstring(199, L'a'));

  RegValueEntry entry;
  // Values were set as s199, s200, d, raw200 and short, so index 2 is d and index 5 is one past
  // the last.
  ASSERT_EQ(key.EnumValue(2, &entry), ERROR_SUCCESS);  // values keep the order they were set in
  EXPECT_STREQ(entry.name, "d");
  EXPECT_EQ(entry.type, REG_DWORD);
  EXPECT_EQ(entry.dataSize, 4u);
  EXPECT_EQ(key.EnumValue(5, &entry), ERROR_NO_MORE_ITEMS);
}

TEST(Registry, ValuesPersistAcrossHandlesAndOpenReplacesTheOpenKey) {
  SandboxHome home;
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", true), ERROR_SUCCESS);
  key.SetDword("n", 5);
  // Opening again without Close moves the handle to B, so the next write goes to B and A keeps 5.
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\B", true), ERROR_SUCCESS);  // no Close between
  key.SetDword("n", 6);
  key.Close();
  int a = 0, b = 0;
  CMyRegKey again;
  ASSERT_EQ(again.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", false), ERROR_SUCCESS);
  EXPECT_EQ(again.QueryDword("n", &a), ERROR_SUCCESS);
  ASSERT_EQ(again.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\B", false), ERROR_SUCCESS);
  EXPECT_EQ(again.QueryDword("n", &b), ERROR_SUCCESS);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
}

TEST(Registry, ReadOnlyKeysRefuseWrites) {
  SandboxHome home;
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", true), ERROR_SUCCESS);
  // OpenEx reopens the same key with read-only access, replacing the writable handle.
  ASSERT_EQ(key.OpenEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(key.SetDword("n", 1), ERROR_ACCESS_DENIED);
  int n = 0;
  // The refused write stored nothing.
  EXPECT_EQ(key.QueryDword("n", &n), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  SandboxHome home;
  constexpr int kValues = 60;
  // Each write opens its own handle while the other thread does the same on the same key. The
  // prefixes a and b keep the names distinct, so all 120 values must remain.
  auto writer = [](const char* prefix) {
    for (int i = 0; i < kValues; ++i) {
      CMyRegKey key;
      ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", true), ERROR_SUCCESS);
      ASSERT_EQ(key.SetDword((prefix + std::to_string(i)).c_str(), static_cast<uint32_t>(i)), ERROR_SUCCESS);
    }
  };
  std::thread first(writer, "a"), second(writer, "b");
  first.join();
  second.join();
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", false), ERROR_SUCCESS);
  RegKeyInfo info;
  ASSERT_EQ(key.QueryInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.values, 2u * kValues);
  int value = -1;
  // b59 is the last value the second thread wrote.
  EXPECT_EQ(key.QueryDword("b59", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 59);
}

TEST(Registry, WritersInTwoProcessesLoseNothing) {
  SandboxHome home;
  constexpr int kValues = 40;
  // Returns false instead of using ASSERT, which cannot report from the forked child.
  auto write = [](const char* prefix) {
    for (int i = 0; i < kValues; ++i) {
      CMyRegKey key;
      if (key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", true) != ERROR_SUCCESS) return false;
      if (key.SetDword((prefix + std::to_string(i)).c_str(), static_cast<uint32_t>(i)) != ERROR_SUCCESS) return false;
    }
    return true;
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so no test-framework teardown or atexit handler copied from
  // the parent runs; its exit status carries the result.
  if (child == 0) ::_exit(write("child") ? 0 : 1);
  EXPECT_TRUE(write("parent"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Both processes wrote 40 distinctly prefixed values, so 80 must be present if no write was
  // lost.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", false), ERROR_SUCCESS);
  RegKeyInfo info;
  ASSERT_EQ(key.QueryInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.values, 2u * kValues);
}

TEST(RegistryValues, UninstallEntry) {
  SandboxHome home;
  const char* const kEntry = "Lumenix";
  int flag = 42;
  EXPECT_FALSE(KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumenix"));
  // Reading from an entry that does not exist creates its key, returns true and leaves flag at its
  // old value.
  EXPECT_TRUE(GetUninstallDword(kEntry, "cfg_flag", &flag));  // creates the empty key
  EXPECT_EQ(flag, 42);
  EXPECT_TRUE(KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumenix"));

  // A string value under this name does not count as a DWORD, so the next read leaves flag at 42.
  EXPECT_TRUE(SetUninstallString(kEntry, "cfg_flag", "3"));  // a text is no flag word
  EXPECT_TRUE(GetUninstallDword(kEntry, "cfg_flag", &flag));
  EXPECT_EQ(flag, 42);
  EXPECT_TRUE(SetUninstallDword(kEntry, "cfg_flag", 3));
  EXPECT_TRUE(GetUninstallDword(kEntry, "cfg_flag", &flag));
  EXPECT_EQ(flag, 3);

  std::string location = "kept";
  EXPECT_FALSE(GetInstallLocation(kEntry, &location));  // no value
  EXPECT_TRUE(SetUninstallString(kEntry, "InstallLocation", "/opt/Lumenix"));
  EXPECT_TRUE(GetInstallLocation(kEntry, &location));
  EXPECT_EQ(location, "/opt/Lumenix");

  EXPECT_TRUE(DeleteUninstallKey(kEntry));
  EXPECT_FALSE(DeleteUninstallKey(kEntry));  // already gone: the real result
  EXPECT_FALSE(KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lumenix"));
}

TEST(RegistryValues, InstallLocationFallsBackToTheWow64ViewAndCreatesNothing) {
  SandboxHome home;
  std::string location;
  // Neither the main uninstall path nor the one under Software\WOW6432Node holds the entry, and
  // the lookup must create neither key.
  EXPECT_FALSE(GetInstallLocation("Nowhere", &location));
  EXPECT_FALSE(KeyExists("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nowhere"));
  EXPECT_FALSE(KeyExists("Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nowhere"));

  CMyRegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Old", true),
            ERROR_SUCCESS);
  key.SetString("InstallLocation", "/opt/Old");
  // With only the second path holding a value, the lookup falls back to it.
  EXPECT_TRUE(GetInstallLocation("Old", &location));
  EXPECT_EQ(location, "/opt/Old");
}

TEST(RegistryValues, RunOnceAndFileAssociation) {
  SandboxHome home;
  EXPECT_TRUE(SetRunOnceValue("Lumenix", "/opt/Lumenix/setup --resume"));
  CMyRegKey key;
  std::string text;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kRunOnceKey, false), ERROR_SUCCESS);
  // The name is queried in lowercase because value names match regardless of case.
  EXPECT_EQ(key.QueryString("lumenix", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, "/opt/Lumenix/setup --resume");

  // The extension "lmx" becomes the key ".lmx", whose default value names the class "lmxfile".
  // That class holds the icon and an open command with " %1" appended to the program.
  EXPECT_TRUE(RegisterFileAssociation("lmx", "/opt/Lumenix/icon.png", "/opt/Lumenix/run"));
  const std::pair<const char*, const char*> expected[] = {
      {"SOFTWARE\\Classes\\.lmx", "lmxfile"},
      {"SOFTWARE\\Classes\\lmxfile\\DefaultIcon", "/opt/Lumenix/icon.png"},
      {"SOFTWARE\\Classes\\lmxfile\\shell\\open\\command", "/opt/Lumenix/run %1"},
  };
  for (const auto& [path, value] : expected) {
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, path, false), ERROR_SUCCESS) << path;
    EXPECT_EQ(key.QueryString("", &text), ERROR_SUCCESS);
    EXPECT_EQ(text, value);
  }
}

TEST(RegistryValues, ShellIconSizeIsBumpedAndRestored) {
  SandboxHome home;
  std::vector<std::string> seen;
  // The hook runs on each settings broadcast and records the icon size stored at that moment,
  // which exposes the order of writes.
  SetSettingChangeBroadcastHook([&] {
    CMyRegKey key;
    std::string value;
    key.Open(HKEY_CURRENT_USER, kWindowMetricsKey, false);
    key.QueryString("Shell Icon Size", &value);
    seen.push_back(value);
  });
  {
    // The key must exist before the refresh; this block closes its handle so the refresh opens its
    // own.
    CMyRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kWindowMetricsKey, true), ERROR_SUCCESS);
  }
  RefreshShellIconSize();  // value missing: 32 is assumed
  {
    CMyRegKey key;
    key.Open(HKEY_CURRENT_USER, kWindowMetricsKey, false);
    key.SetString("Shell Icon Size", "48");
  }
  RefreshShellIconSize();
  // Clearing the hook keeps later calls from reaching a lambda whose captured vector is gone.
  SetSettingChangeBroadcastHook(nullptr);
  // Each refresh writes the size plus one, broadcasts, then writes back the original and
  // broadcasts again: 32 gives 33 then 32, and 48 gives 49 then 48.
  EXPECT_EQ(seen, (std::vector<std::string>{"33", "32", "49", "48"}));
}

// A link planted where a temporary values file might go is never written through, and the
// values file stays a plain file of the store's own.
TEST(RegistryValues, PlantedLinksBesideTheValuesFileAreNotFollowed) {
  SandboxHome home;
  ASSERT_TRUE(SetUninstallString("Lumenix", "DisplayName", "Lumenix"));
  std::string keyDir;
  // The key's folder is found by walking the store for a folder named after the entry.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(GetRegistryRoot()))
    if (entry.path().filename() == "Lumenix") keyDir = entry.path().string();
  ASSERT_FALSE(keyDir.empty());
  const std::string victim = home.Path("victim");
  ASSERT_TRUE(WriteFileBytes(victim, "precious"));
  // The names a writer could predict: its process id, and the values file name itself.
  const std::string planted = keyDir + "/.values.tmp-" + std::to_string(::getpid());
  std::filesystem::create_symlink(victim, planted);

  // This write must neither follow nor remove the link at the temporary name, and must leave the
  // values file a regular file rather than a link.
  EXPECT_TRUE(SetUninstallString("Lumenix", "InstallLocation", "/opt/Lumenix"));
  EXPECT_EQ(ReadFileBytes(victim), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));
  EXPECT_FALSE(std::filesystem::is_symlink(keyDir + "/.values"));
  std::string location;
  EXPECT_TRUE(GetInstallLocation("Lumenix", &location));
  EXPECT_EQ(location, "/opt/Lumenix");
  // Nothing else is left behind in the key's folder.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(keyDir))
    entries += entry.is_regular_file() && !entry.is_symlink() ? 1 : 0;
  // Only the values file counts: the planted link is skipped, and no temporary file may remain.
  EXPECT_EQ(entries, 1u);

  // A link put in place of the values file itself is never written through.
  std::filesystem::remove(keyDir + "/.values");
  std::filesystem::create_symlink(victim, keyDir + "/.values");
  // Its result is not checked; only the victim's content matters here.
  SetUninstallString("Lumenix", "DisplayName", "Lumenix 2");
  EXPECT_EQ(ReadFileBytes(victim), "precious");
}

}  // namespace
