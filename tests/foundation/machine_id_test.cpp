/*
 * Tests how the machine id is built from network adapters, plus the id helpers beside it.
 * FakeNetClass writes an adapter tree in a sandbox, points the platform's net class root at it and
 * resets the address cache, undoing both on destruction. The scenario table checks
 * GetMacAddressString, which prefers physical adapters, against GetMacAddressList, which drops
 * addresses with a virtual-machine prefix. Further tests cover the cache, failure logging, GUID
 * and random id generation, and splitting the setup file name into option and source.
 */
#include "foundation/machine_id.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/identifiers.h"
#include "platform/net.h"
#include "platform/process.h"
#include "tests/support/log_lines.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// True only for exactly 32 characters all drawn from digits, so the case of hex letters is checked
// too.
bool IsHex32(const std::string& text, const char* digits) {
  return text.size() == 32 && text.find_first_not_of(digits) == std::string::npos;
}

struct FakeAdapter {
  const char* name;
  const char* mac;
  const char* subsystem;  // null: no device (virtual); "pci", "usb", ...
};

// A stand-in for /sys/class/net, listed in the order given (ifindex 2, 3, ...).
class FakeNetClass {
 public:
  // The loopback entry always gets ifindex 1 and appears in no expected result.
  FakeNetClass(const SandboxHome& home, const std::vector<FakeAdapter>& adapters) : root_(home.Path("net")) {
    fs::create_directories(root_ + "/lo");
    Write(root_ + "/lo/address", "00:00:00:00:00:00");
    Write(root_ + "/lo/type", "772");
    Write(root_ + "/lo/ifindex", "1");
    int index = 2;
    // Written in reverse so that directory order is not what sorts them.
    for (auto it = adapters.rbegin(); it != adapters.rend(); ++it) {
      const std::string dir = root_ + "/" + it->name;
      fs::create_directories(dir);
      Write(dir + "/address", it->mac);
      Write(dir + "/type", "1");
      // rend() - it is the adapter's 1-based position in the given list, so the first adapter gets
      // ifindex 2 and, with three adapters, the last gets 4.
      Write(dir + "/ifindex", std::to_string(index + static_cast<int>(adapters.rend() - it) - 1));
      if (it->subsystem) {
        fs::create_directories(dir + "/device");
        fs::create_directories(root_ + "/bus/" + it->subsystem);
        // A subsystem link under device marks an adapter as having a device. The relative target
        // climbs from name/device up to the root's bus directory.
        fs::create_directory_symlink("../../bus/" + std::string(it->subsystem), dir + "/device/subsystem");
      }
    }
    platform::SetNetClassRoot(root_);
    ResetMacAddressCache();
  }
  ~FakeNetClass() {
    platform::SetNetClassRoot("");
    ResetMacAddressCache();
  }

 private:
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text << "\n"; }
  std::string root_;
};

TEST(MachineId, Scenarios) {
  struct Case {
    const char* what;
    std::vector<FakeAdapter> adapters;
    std::string id;
    std::vector<std::string> list;
  };
  // With a physical adapter, the id lists only physical ones, sorted and joined by ':'. Without
  // one, it takes the first three adapters lacking a virtual-machine prefix, or failing that the
  // virtual-machine one itself. The list holds at most the first three adapters by ifindex whose
  // address lacks such a prefix, sorted, whether physical or not. A prefix counts only at the
  // start of the address, in any letter case.
  const Case cases[] = {
      {"only a virtual adapter: the unfiltered fallback keeps it",
       {{"vm0", "00:50:56:01:02:03", nullptr}},
       "00-50-56-01-02-03",
       {}},
      {"prefixes match in any case",
       {{"a", "00:0c:29:00:00:01", nullptr}, {"b", "00:1c:14:00:00:02", nullptr}, {"c", "02:00:00:00:00:03", nullptr}},
       "02-00-00-00-00-03",
       {"02-00-00-00-00-03"}},
      {"two physical adapters are sorted",
       {{"b", "bb:00:00:00:00:01", "pci"}, {"a", "aa:00:00:00:00:02", "usb"}},
       "aa-00-00-00-00-02:bb-00-00-00-00-01",
       {"aa-00-00-00-00-02", "bb-00-00-00-00-01"}},
      {"a fourth adapter counts only when physical",
       {{"v1", "01:00:00:00:00:01", nullptr},
        {"v2", "01:00:00:00:00:02", nullptr},
        {"v3", "01:00:00:00:00:03", nullptr},
        {"p4", "01:00:00:00:00:04", "pci"}},
       "01-00-00-00-00-04",
       {"01-00-00-00-00-01", "01-00-00-00-00-02", "01-00-00-00-00-03"}},
      {"a fourth virtual one is never in the filtered list",
       {{"v1", "03:00:00:00:00:03", nullptr},
        {"v2", "01:00:00:00:00:01", nullptr},
        {"v3", "02:00:00:00:00:02", nullptr},
        {"v4", "00:00:00:00:00:04", nullptr}},
       "01-00-00-00-00-01:02-00-00-00-00-02:03-00-00-00-00-03",
       {"01-00-00-00-00-01", "02-00-00-00-00-02", "03-00-00-00-00-03"}},
      {"a prefix inside the address is no match",
       {{"a", "aa:00:50:56:00:01", nullptr}},
       "aa-00-50-56-00-01",
       {"aa-00-50-56-00-01"}},
      {"a physical virtual-machine adapter is physical",
       {{"a", "08:00:27:00:00:01", "pci"}, {"b", "02:00:00:00:00:02", nullptr}},
       "08-00-27-00-00-01",
       {"02-00-00-00-00-02"}},
  };
  // Each case gets a fresh sandbox and tree, and the constructor clears the cache, so no id
  // carries over from the previous case.
  for (const Case& c : cases) {
    SandboxHome home;
    FakeNetClass net(home, c.adapters);
    EXPECT_EQ(GetMacAddressString(), c.id) << c.what;
    EXPECT_EQ(GetMacAddressList(), c.list) << c.what;
  }
}

TEST(MachineId, AdapterTestsAndTheCache) {
  SandboxHome home;
  {
    FakeNetClass net(home, {{"b", "0b:00:00:00:00:01", nullptr}, {"a", "0a:00:00:00:00:02", "pci"},
                            {"u", "0c:00:00:00:00:03", "usb"}});
    // Only a "pci" subsystem counts as a PCI connection, but any device link counts as physical.
    // Loopback, a device-less adapter and a name climbing out with ".." do not.
    EXPECT_TRUE(IsPciAdapterByConnection("a"));
    EXPECT_FALSE(IsPciAdapterByConnection("u"));
    EXPECT_TRUE(IsPhysicalAdapterByClass("u"));
    EXPECT_FALSE(IsPhysicalAdapterByClass("b"));
    EXPECT_FALSE(IsPhysicalAdapterByClass("lo"));
    EXPECT_FALSE(IsPhysicalAdapterByClass("../net/a"));
    // GetFirstMacAddresses keeps all three adapters in ifindex order, neither filtered nor sorted.
    EXPECT_EQ(GetFirstMacAddresses(), "0b-00-00-00-00-01:0a-00-00-00-00-02:0c-00-00-00-00-03");
    const std::string id = GetMacAddressString();
    EXPECT_EQ(id, "0a-00-00-00-00-02:0c-00-00-00-00-03");
    platform::SetNetClassRoot(home.Path("gone"));
    EXPECT_EQ(GetMacAddressString(), id);  // cached for the run
  }
  platform::SetNetClassRoot(home.Path("gone"));
  LogLines log;
  EXPECT_EQ(GetMacAddressString(), "");  // unreadable list: empty, not kept
  // GetMacAddressString and GetFirstMacAddresses each log one line per failed read.
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"failed to call GetAdaptersInfo\n"});
  EXPECT_TRUE(GetMacAddressList().empty());  // silently
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(GetFirstMacAddresses(), "");
  EXPECT_EQ(log.Lines(), std::vector<std::string>(2, "failed to call GetAdaptersInfo\n"));
  platform::SetNetClassRoot("");
  ResetMacAddressCache();
}

TEST(MachineId, SortAndPrefixHelpers) {
  // Sorting splits on ':' and keeps empty pieces, so "b:a::c" becomes an empty piece followed by
  // a, b and c.
  EXPECT_EQ(SortMacAddressString("b:a::c"), ":a:b:c");
  EXPECT_EQ(SortMacAddressString("only"), "only");
  EXPECT_EQ(SortMacAddressString(""), "");
  // The prefix must open the address and may be in either case, and a text shorter than the prefix
  // never matches.
  EXPECT_TRUE(IsVirtualMachineMac("00-0c-29-aa-bb-cc"));
  EXPECT_TRUE(IsVirtualMachineMac("00-1C-14-aa-bb-cc"));
  EXPECT_FALSE(IsVirtualMachineMac("aa-00-0c-29-bb-cc"));
  EXPECT_FALSE(IsVirtualMachineMac("00-0c"));
}

TEST(Identifiers, GuidAndRandomIds) {
  const std::string first = CreateGuidString(), second = CreateGuidString();
  // GUIDs are upper-case hex and random ids lower-case, both 32 characters without separators.
  EXPECT_TRUE(IsHex32(first, "0123456789ABCDEF")) << first;
  EXPECT_NE(first, second);
  // Each thread seeds its own generator from the system's entropy: fresh threads (as
  // fresh runs) never repeat an id.
  std::set<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    std::thread([&ids] { ids.insert(CreateRandomId()); }).join();
  }
  ids.insert(CreateRandomId());
  ids.insert(CreateRandomId());
  // Four ids come from the threads and two from this thread, all distinct.
  EXPECT_EQ(ids.size(), 6u);
  for (const std::string& id : ids) EXPECT_TRUE(IsHex32(id, "0123456789abcdef")) << id;
}

// The id is 128 bits wide, so its generator takes more than one 32-bit word of entropy:
// sources that differ only past their first word still give different ids.
TEST(Identifiers, RandomIdSeedUsesTheIdsFullWidth) {
  // Gives a fixed word sequence except at position changedWord, which returns value; source(99, 0)
  // serves as the baseline.
  auto source = [](uint32_t changedWord, uint32_t value) {
    return [changedWord, value, next = uint32_t{0}]() mutable {
      const uint32_t index = next++;
      return index == changedWord ? value : 0x9E3779B9u * (index + 1);
    };
  };
  SeedRandomIdGenerator(source(99, 0));
  const std::string base = CreateRandomId();
  SeedRandomIdGenerator(source(99, 0));
  EXPECT_EQ(CreateRandomId(), base);  // the seed alone decides the id
  // Changing any one of words 0 to 3 alters the id, so the seed draws at least four words.
  for (uint32_t word = 0; word < 4; ++word) {
    SeedRandomIdGenerator(source(word, 12345));
    EXPECT_NE(CreateRandomId(), base) << "word " << word;
  }
  std::random_device system;
  SeedRandomIdGenerator([&system] { return static_cast<uint32_t>(system()); });  // as other tests expect
}

TEST(Identifiers, ParseSetupFileName) {
  // The pieces of the executable's name after the first '_' are lower-cased. Those before the
  // first all-digit piece form the option and those after it the source, with empty pieces and
  // later numbers dropped. A name with no digit piece leaves both outputs as they were. A trailing
  // ".exe" in any case, or an extension after the last '_', is removed first.
  struct Case {
    const char* path;
    const char* option;
    const char* source;
  } const cases[] = {
      {"/tmp/word_a_b_12_c_d.exe", "a_b", "c_d"},
      {"/tmp/word_x64_2418.exe", "x64", ""},
      {"/tmp/word_a_b.exe", "keep-o", "keep-s"},
      {"/tmp/word_12.exe", "", ""},
      {"/tmp/word.exe", "keep-o", "keep-s"},
      {"/tmp/Word_OPT_7_Src_9_more", "opt", "src_more"},  // lower-cased, later numbers dropped
      {"/tmp/word__a__3__b_.exe", "a", "b"},              // empty pieces dropped
      // Without ".exe" a dot is an extension only after the last "_".
      {"/tmp/LumenixSetup_v1.2_x64_1326_src", "v1.2_x64", "src"},
      {"/tmp/LumenixSetup_v1.2_x64_1326_src.exe", "v1.2_x64", "src"},
      {"/tmp/LumenixSetup_v1.2_x64_1326_src.EXE", "v1.2_x64", "src"},
      {"/tmp/word_x.1_12_y.2_z", "x.1", "y.2_z"},
      {"/tmp/word_a_12_b.run", "a", "b"},
      {"/tmp/v2.0/word_a_12_b", "a", "b"},  // a dot in a folder name is no extension
  };
  for (const Case& c : cases) {
    // The override makes the parser see c.path as the executable's path.
    platform::SetExecutablePathOverride(c.path);
    std::string option = "keep-o", source = "keep-s";
    ParseSetupFileName(&option, &source);
    EXPECT_EQ(option, c.option) << c.path;
    EXPECT_EQ(source, c.source) << c.path;
  }
  platform::SetExecutablePathOverride("");
}

}  // namespace
