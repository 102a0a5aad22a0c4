/*
 * Gives each test its own temporary HOME: the constructor saves and unsets every variable in
 * kVars, then points HOME and the XDG config and data variables into a new unique folder, and the
 * destructor deletes the folder and restores each saved variable. Set saves a variable's original
 * value once before changing it, so variables changed later are restored too. A global gtest
 * environment checks after all tests that no deleted folder has come back, failing and deleting
 * any that has.
 */
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "platform/file.h"
#include "platform/process.h"

namespace {
// All of these are unset at construction; those not set again stay unset for the test.
const char* const kVars[7] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                              "XDG_DOCUMENTS_DIR", "XDG_DESKTOP_DIR", "ProgramW6432"};

// The sandboxes this process deleted. One that is back when the tests end was rebuilt by
// something that outlived its test: a thread still at work, or the process log still pointing
// into it (the log creates its missing folders).
struct DeletedHome {
  std::string path;
  std::string test;  // the test that made it
};
std::mutex g_deletedMutex;
std::vector<DeletedHome> g_deleted;

std::string CurrentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : "(outside a test)";
}

class DeletedHomesStayDeleted : public ::testing::Environment {
 public:
  void TearDown() override {
    std::lock_guard<std::mutex> lock(g_deletedMutex);
    for (const DeletedHome& home : g_deleted) {
      if (!platform::PathExists(home.path)) continue;
      ADD_FAILURE() << "the HOME of " << home.test << " came back after the test deleted it: " << home.path;
      platform::DeleteTree(home.path);
    }
  }
};

// Registered during static initialization, so the check runs after the last test.
[[maybe_unused]] const auto* const g_deletedCheck = ::testing::AddGlobalTestEnvironment(new DeletedHomesStayDeleted);
}  // namespace

TempHome::TempHome() {
  path_ = platform::CreateUniqueTempFolder("", "lumenix-home-");
  test_ = CurrentTestName();
  for (const char* name : kVars) {
    Save(name);
    unsetenv(name);
  }
  setenv("HOME", path_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (path_ + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (path_ + "/.local/share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (path_ + "/system-share:/usr/share").c_str(), 1);
  // An install stops the product's processes by name: only this test's own.
  platform::SetProcessSnapshotScope(path_ + "/");
}

TempHome::~TempHome() {
  platform::SetProcessSnapshotScope("");
  // Only a folder the delete succeeded on is recorded for the final check.
  if (platform::DeleteTree(path_)) {
    std::lock_guard<std::mutex> lock(g_deletedMutex);
    g_deleted.push_back({path_, test_});
  }
  for (const auto& saved : saved_) {
    if (saved.had) {
      setenv(saved.name.c_str(), saved.value.c_str(), 1);
    } else {
      unsetenv(saved.name.c_str());
    }
  }
}

void TempHome::Save(const std::string& name) {
  for (const auto& saved : saved_) {
    // The first saved value wins, so a second Set of the same name still restores the value from
    // before the test.
    if (saved.name == name) return;
  }
  const char* value = std::getenv(name.c_str());
  saved_.push_back({name, value != nullptr, value ? value : ""});
}

void TempHome::Set(const std::string& name, const std::string& value) {
  Save(name);
  setenv(name.c_str(), value.c_str(), 1);
}

SandboxHome::SandboxHome() {
  // Overrides the constructor's XDG_DATA_DIRS; its saved value is the one from before the test.
  Set("XDG_DATA_DIRS", path() + "/usr-share");
  Set("XDG_DESKTOP_DIR", path() + "/Desktop");
  Set("XDG_DOCUMENTS_DIR", path() + "/Documents");
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives "", the same as an empty one.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // False when the file could not be opened or the write or flush failed.
  return static_cast<bool>(out.flush());
}
