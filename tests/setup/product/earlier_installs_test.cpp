/*
 * These tests check how earlier installs of the product are found: the arch suffix and registry
 * name, install paths read from uninstall entries, whether a target counts as a new install, the
 * default path, and the new, reinstall or overwrite classification. The fixture swaps the global
 * product config for one whose platform kind and old names a test can change, and restores the
 * previous config afterwards.
 */
#include "setup/product/earlier_installs.h"

#include <gtest/gtest.h>

#include "foundation/folders.h"
#include "foundation/registry_values.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "setup/dialog/install_type.h"
#include "setup/product/product_config.h"
#include "tests/support/temp_home.h"

namespace {

// The product with a platform kind that follows the system, so the arch suffix applies.
class FollowingSystemConfig : public LumenixProductConfig {
 public:
  // With kind 17 a 64-bit name gets " (x64)"; with 16 it does not, as ArchSuffixAndRegistryName
  // shows.
  int32_t GetPlatformKind() override { return kind; }
  // A non-empty old name replaces the product name in the registry name, and the suffix still
  // applies.
  std::string GetOldProductName() override { return oldName; }
  std::string GetOldInstallKey() override { return oldKey; }
  int32_t kind = 17;
  std::string oldName;
  std::string oldKey;
};

class EarlierInstallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetProductConfig();
    config_ = std::make_shared<FollowingSystemConfig>();
    GetProductConfig() = config_;
  }
  void TearDown() override { GetProductConfig() = saved_; }
  std::wstring Wide(const std::string& relative) { return platform::FromNativePath(home_ / relative); }
  void MakeFolder(const std::string& relative) { ASSERT_TRUE(MakeDirs(Wide(relative).c_str())); }

  TempHome home_;
  std::shared_ptr<LumenixProductConfig> saved_;
  std::shared_ptr<FollowingSystemConfig> config_;
};

TEST_F(EarlierInstallsTest, ArchSuffixAndRegistryName) {
  EXPECT_EQ(AppendArchSuffixFor("Lumenix", true), "Lumenix (x64)");
  EXPECT_EQ(AppendArchSuffixFor("Lumenix", false), "Lumenix");
  config_->kind = 16;
  EXPECT_EQ(AppendArchSuffixFor("Lumenix", true), "Lumenix");
  config_->oldName = "Old Lumenix";
  EXPECT_EQ(GetProductRegistryName("Lumenix", true), "Old Lumenix (x64)");
  EXPECT_EQ(GetProductRegistryName("Lumenix", false), "Old Lumenix");
}

// GetOldInstallPathFor looks the name up with "(x64)" appended and no blank, so "Legacy" finds
// "Legacy(x64)"; an empty name is false.
TEST_F(EarlierInstallsTest, OldInstallPathLookups) {
  EXPECT_EQ(FindOldInstallPathFor("Lumenix (x64)"), "");
  ASSERT_TRUE(SetUninstallString("Lumenix (x64)", "InstallLocation", "/opt/lumenix"));
  EXPECT_EQ(FindOldInstallPathFor("Lumenix (x64)"), "/opt/lumenix");

  EXPECT_FALSE(GetOldInstallPathFor(""));
  EXPECT_FALSE(GetOldInstallPathFor("Legacy"));
  ASSERT_TRUE(SetUninstallString("Legacy(x64)", "InstallLocation", "/opt/legacy"));
  EXPECT_TRUE(GetOldInstallPathFor("Legacy"));
}

// IsNewInstallAt gives 0 when the folder holds uninstall.exe, when the callback's recorded folder
// exists, or when the product's application-data folder exists, and 1 otherwise; asked counts the
// callback calls.
TEST_F(EarlierInstallsTest, IsNewInstallSources) {
  MakeFolder("target");
  const std::wstring target = Wide("target");
  int asked = 0;
  auto none = [&] {
    ++asked;
    return std::string();
  };
  EXPECT_EQ(IsNewInstallAt(target, none), 1);
  EXPECT_EQ(asked, 1);

  // An uninstaller in the folder is enough; the registry is not asked.
  WriteFileBytes(home_ / "target/uninstall.exe", "x");
  EXPECT_EQ(IsNewInstallAt(target, none), 0);
  EXPECT_EQ(asked, 1);

  // The recorded folder counts only when it exists on disk.
  const std::wstring other = Wide("other");
  // Here the target does not exist and the recorded folder is not there yet, so the answer is
  // still 1.
  EXPECT_EQ(IsNewInstallAt(other, [&] { return home_ / "old"; }), 1);
  MakeFolder("old");
  EXPECT_EQ(IsNewInstallAt(other, [&] { return home_ / "old"; }), 0);

  // The product's application-data folder.
  MakeFolder(".config/Tarvex/Lumenix");
  EXPECT_EQ(IsNewInstallAt(other, none), 0);
}

// The first flag selects the layout: false nests the product under the brand folder, true uses a
// single "Tarvex Lumenix" folder.
TEST_F(EarlierInstallsTest, DefaultInstallPath) {
  const std::wstring base = platform::FromNativePath(platform::GetKnownFolderPath(platform::KnownFolder::ProgramFiles));
  EXPECT_EQ(GetDefaultInstallPathFor(false, true), base + L"/Tarvex/Lumenix");
  EXPECT_EQ(GetDefaultInstallPathFor(true, true), base + L"/Tarvex Lumenix");
}

// The table shows that any Documents product content other than this run's log means reinstall; an
// empty application-data folder still counts as new, while a used one means overwrite, and so does
// either uninstall entry.
TEST_F(EarlierInstallsTest, DetectInstallType) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // relative to HOME; a trailing "/" makes a folder
    bool registry64, registry32;
    int expected;
  };
  const Case cases[] = {
      {"nothing", {}, false, false, kInstallNew},
      {"only this run's log", {"Documents/Tarvex/Lumenix/Log/install.log"}, false, false, kInstallNew},
      {"empty Documents product folder", {"Documents/Tarvex/Lumenix/"}, false, false, kInstallReinstall},
      {"package beside the log",
       {"Documents/Tarvex/Lumenix/Log/install.log", "Documents/Tarvex/Lumenix/Lumenix(2.4.1.8).exe"},
       false, false, kInstallReinstall},
      {"more in the log folder",
       {"Documents/Tarvex/Lumenix/Log/install.log", "Documents/Tarvex/Lumenix/Log/old.log"}, false, false,
       kInstallReinstall},
      {"empty application-data folder", {".config/Tarvex/Lumenix/"}, false, false, kInstallNew},
      {"used application-data folder", {".config/Tarvex/Lumenix/settings.ini", "Documents/Tarvex/Lumenix/x"},
       false, false, kInstallOverwrite},
      {"64-bit entry", {}, true, false, kInstallOverwrite},
      {"plain entry", {}, false, true, kInstallOverwrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own HOME, so files made by an earlier case cannot change the result.
    TempHome home;
    for (const std::string& f : c.files) {
      const std::wstring path = platform::FromNativePath(home / f);
      // A trailing slash marks a folder to create; every other entry is written as a one-byte
      // file.
      if (f.back() == '/') {
        ASSERT_TRUE(MakeDirs(path.c_str()));
      } else {
        MakeParentDirs(path.c_str());
        ASSERT_TRUE(WriteFileBytes(home / f, "x"));
      }
    }
    // The lookup is by the full product name.
    if (c.registry64) SetUninstallString("Tarvex Lumenix (x64)", "InstallLocation", "/opt/a");
    if (c.registry32) SetUninstallString("Tarvex Lumenix", "InstallLocation", "/opt/b");
    EXPECT_EQ(DetectInstallType(), c.expected);
  }
  EXPECT_STREQ(InstallTypeName(2), "overwrite");
  EXPECT_STREQ(InstallTypeName(1), "reinstall");
  EXPECT_STREQ(InstallTypeName(0), "new");
}

// With true, the " (x64)" entry is read; with false, the plain entry.
TEST_F(EarlierInstallsTest, SixtyFourBitEntryFirst) {
  SetUninstallString("Tarvex Lumenix (x64)", "InstallLocation", "/opt/a");
  SetUninstallString("Tarvex Lumenix", "InstallLocation", "/opt/b");
  EXPECT_EQ(GetProductInstallLocation("Tarvex Lumenix", true), "/opt/a");
  EXPECT_EQ(GetProductInstallLocation("Tarvex Lumenix", false), "/opt/b");
}

}  // namespace
