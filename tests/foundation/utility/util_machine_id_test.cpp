/*
 * Checks libutil's own MAC-address helpers against adapter folders built under a temporary root
 * handed to platform::SetNetClassRoot. The results join dash-form addresses with colons. They are
 * compared with the foundation's GetMacAddressString, which keeps a separate cache, so each cache
 * must be reset before it can see a new root. TearDown clears the root, both caches and the trace
 * settings.
 */
#include "foundation/utility/util_machine_id.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/machine_id.h"
#include "foundation/utility/trace.h"
#include "platform/net.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// A stand-in for /sys/class/net: adapters in the order given; subsystem null = virtual.
void MakeAdapter(const std::string& root, const std::string& name, int index, const char* mac, const char* subsystem) {
  // Each adapter gets the address, type and ifindex files.
  const std::string dir = root + "/" + name;
  fs::create_directories(dir);
  std::ofstream(dir + "/address") << mac << "\n";
  std::ofstream(dir + "/type") << "1\n";
  std::ofstream(dir + "/ifindex") << index << "\n";
  // An adapter with a bus gets a relative device/subsystem link to bus/<subsystem> under the root.
  if (subsystem) {
    fs::create_directories(dir + "/device");
    fs::create_directories(root + "/bus/" + subsystem);
    fs::create_directory_symlink("../../bus/" + std::string(subsystem), dir + "/device/subsystem");
  }
}

class UtilMachineIdTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::SetNetClassRoot("");
    libutil::UtilResetMacAddressCache();
    ResetMacAddressCache();
    libutil::SetTraceEnabled(0);
    libutil::SetTraceCapture(false, nullptr, 0);
    libutil::SetTraceMode(0);
  }
  TempHome home_;
};

TEST_F(UtilMachineIdTest, SameProcedureOwnCache) {
  const std::string root = home_ / "net";
  MakeAdapter(root, "vm0", 2, "00:50:56:00:00:01", nullptr);
  MakeAdapter(root, "eth1", 3, "bb:00:00:00:00:02", "pci");
  MakeAdapter(root, "usb0", 4, "aa:00:00:00:00:03", "usb");
  MakeAdapter(root, "v4", 5, "02:00:00:00:00:04", nullptr);
  platform::SetNetClassRoot(root);
  libutil::UtilResetMacAddressCache();
  ResetMacAddressCache();

  // Only adapters with a bus appear, sorted, so usb0's aa address comes before eth1's bb.
  EXPECT_EQ(libutil::UtilGetMacAddressString(), "aa-00-00-00-00-03:bb-00-00-00-00-02");
  EXPECT_EQ(libutil::UtilGetMacAddressString(), GetMacAddressString());
  // This list keeps index order and includes vm0, but not v4.
  EXPECT_EQ(libutil::UtilGetFirstMacAddresses(), "00-50-56-00-00-01:bb-00-00-00-00-02:aa-00-00-00-00-03");
  char buffer[64];
  EXPECT_TRUE(libutil::UtilGetFirstMacAddressesToBuffer(buffer));
  EXPECT_STREQ(buffer, "00-50-56-00-00-01:bb-00-00-00-00-02:aa-00-00-00-00-03");
  // Only eth1 sits on pci. usb0 still counts as physical, while vm0 does not.
  EXPECT_TRUE(libutil::UtilIsPciAdapterByConnection("eth1"));
  EXPECT_FALSE(libutil::UtilIsPciAdapterByConnection("usb0"));
  EXPECT_TRUE(libutil::UtilIsPhysicalAdapterByClass("usb0"));
  EXPECT_FALSE(libutil::UtilIsPhysicalAdapterByClass("vm0"));
  EXPECT_EQ(libutil::UtilSortMacAddressString("b:a"), "a:b");

  // The library keeps its own id: forgetting the foundation's leaves it in place.
  platform::SetNetClassRoot(home_ / "gone");
  // Only the foundation's cache is reset, so it reads the missing root as empty while libutil
  // keeps its earlier value.
  ResetMacAddressCache();
  EXPECT_EQ(libutil::UtilGetMacAddressString(), "aa-00-00-00-00-03:bb-00-00-00-00-02");
  EXPECT_EQ(GetMacAddressString(), "");
}

TEST_F(UtilMachineIdTest, UnreadableAdapterListIsTracedAndNotKept) {
  std::vector<char> capture(256);
  libutil::SetTraceCapture(true, capture.data(), capture.size());
  libutil::SetTraceMode(3);  // capture only
  libutil::SetTraceEnabled(1);
  platform::SetNetClassRoot(home_ / "gone");
  libutil::UtilResetMacAddressCache();
  EXPECT_EQ(libutil::UtilGetMacAddressString(), "");
  // An unreadable adapter list writes a trace line and gives an empty answer. The buffer variant
  // then returns false and empties its buffer.
  EXPECT_STREQ(capture.data(), "failed to call GetAdaptersInfo\n");
  char buffer[64] = "junk";
  EXPECT_FALSE(libutil::UtilGetFirstMacAddressesToBuffer(buffer));
  EXPECT_STREQ(buffer, "");

  const std::string root = home_ / "net";
  MakeAdapter(root, "eth0", 2, "0a:00:00:00:00:01", nullptr);
  platform::SetNetClassRoot(root);
  // The failure was not cached: with a readable root set, the next call reads it without a cache
  // reset.
  EXPECT_EQ(libutil::UtilGetMacAddressString(), "0a-00-00-00-00-01");  // tried again
}

}  // namespace
