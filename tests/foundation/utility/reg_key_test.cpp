/*
 * Tests the registry key wrapper CMyRegKey against the platform layer's registry, which keeps keys
 * as folders under GetRegistryRoot() inside a temporary home. Typed setters and queries return
 * registry error codes. A query that meets the wrong value type returns kWrongType and sets
 * TypeMismatch() on that object. The fixture helpers Raw and SetRaw go around the wrapper to check
 * stored bytes and to plant values it would not write.
 */
#include "foundation/utility/reg_key.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

using namespace platform;
using Strings = std::vector<std::string>;

class UtilRegKeyTest : public ::testing::Test {
 protected:
  // SetUp creates the test key under the current user in each test's fresh home. A failure there
  // aborts the test.
  void SetUp() override { ASSERT_EQ(key_.Create(HKEY_CURRENT_USER, "Software\\Tarvex\\Util"), ERROR_SUCCESS); }
  // Raw makes a first call with no buffer to learn the size, then a second call to fill a string
  // of that size. A value that cannot be read gives "?".
  std::string Raw(const char* name) {
    DWORD size = 0;
    if (RegQueryValueExA(key_.GetHandle(), name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return "?";
    std::string bytes(size, '\0');
    RegQueryValueExA(key_.GetHandle(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(bytes.data()), &size);
    return bytes;
  }
  // SetRaw stores exact bytes under a chosen type, such as a string with no NUL.
  void SetRaw(const char* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExA(key_.GetHandle(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  TempHome home_;
  libutil::CMyRegKey key_;
};

TEST_F(UtilRegKeyTest, TypedReadsWritesAndTheMismatchFlag) {
  EXPECT_EQ(key_.SetString("Name", "value"), ERROR_SUCCESS);
  // SetString stores the terminating NUL, so six bytes are kept for five letters.
  EXPECT_EQ(Raw("Name"), std::string("value\0", 6));
  EXPECT_EQ(key_.SetDword("Count", 42), ERROR_SUCCESS);
  const unsigned char blob[] = {1, 0, 2};
  EXPECT_EQ(key_.SetBinary("Blob", blob, 3), ERROR_SUCCESS);

  int number = 0;
  EXPECT_EQ(key_.QueryDword("Count", &number), ERROR_SUCCESS);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(key_.TypeMismatch(), 0);

  char text[64];
  DWORD size = sizeof(text);
  EXPECT_EQ(key_.QueryString("Name", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "value");
  // size comes back as the bytes read, NUL included: 5 letters plus 1.
  EXPECT_EQ(size, 6u);

  // A string read as a number: -1 and the flag; the raw read of the same value succeeds.
  EXPECT_EQ(key_.QueryDword("Name", &number), libutil::CMyRegKey::kWrongType);
  EXPECT_EQ(key_.TypeMismatch(), 1);
  size = sizeof(text);
  EXPECT_EQ(key_.QueryValue("Name", text, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);

  libutil::CMyRegKey other;
  ASSERT_EQ(other.Open(HKEY_CURRENT_USER, "Software\\Tarvex\\Util"), ERROR_SUCCESS);
  size = sizeof(text);
  // other is a second object on the same key. Its own flag is set after it reads the binary value
  // as a string.
  EXPECT_EQ(other.QueryString("Blob", text, &size), libutil::CMyRegKey::kWrongType);
  EXPECT_EQ(other.TypeMismatch(), 1);
  // A missing value is not a type mismatch; the plain not-found code comes back.
  EXPECT_EQ(other.QueryDword("Missing", &number), ERROR_FILE_NOT_FOUND);

  EXPECT_TRUE(key_.ValueExists("Count"));
  EXPECT_FALSE(key_.ValueExists("Missing"));
  SetRaw("Big", REG_BINARY, std::string(20000, 'b'));  // larger than any fixed buffer
  EXPECT_TRUE(key_.ValueExists("Big"));
  EXPECT_EQ(key_.DeleteValue("Big"), ERROR_SUCCESS);
  EXPECT_FALSE(key_.ValueExists("Big"));
}

TEST_F(UtilRegKeyTest, StringsWithoutTerminatorsStayWithinTheirBytes) {
  // The three bytes are stored with no NUL, yet they read back terminated, because the 8-byte
  // buffer has room for one.
  SetRaw("NoNul", REG_SZ, "abc");
  char text[8];
  std::memset(text, 'x', sizeof(text));
  DWORD size = sizeof(text);
  EXPECT_EQ(key_.QueryString("NoNul", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "abc");
  // A three-byte buffer holds the letters but not the terminator the read adds.
  char exact[3];
  size = sizeof(exact);
  EXPECT_EQ(key_.QueryString("NoNul", exact, &size), ERROR_MORE_DATA);  // no room for the NUL

  SetRaw("Multi", REG_MULTI_SZ, std::string("a\0bc", 4));  // neither final NUL
  Strings list{"stale"};
  // The list is replaced, not appended to. Its last string ends where the value's bytes end.
  EXPECT_EQ(key_.QueryMultiString("Multi", &list), ERROR_SUCCESS);
  EXPECT_EQ(list, (Strings{"a", "bc"}));
}

TEST_F(UtilRegKeyTest, MultiStrings) {
  EXPECT_EQ(key_.SetMultiString(Strings{"a", "b"}, "List"), ERROR_SUCCESS);
  // Each string ends with its NUL and one more NUL closes the list: a, NUL, b, NUL, NUL, five
  // bytes.
  EXPECT_EQ(Raw("List"), std::string("a\0b\0\0", 5));
  EXPECT_TRUE(key_.IsMultiString("List"));
  Strings list{"stale"};
  EXPECT_EQ(key_.QueryMultiString("List", &list), ERROR_SUCCESS);
  EXPECT_EQ(list, (Strings{"a", "b"}));

  // An empty list is refused with kWrongType, and no value is written.
  EXPECT_EQ(key_.SetMultiString(Strings{}, "Empty"), libutil::CMyRegKey::kWrongType);
  EXPECT_FALSE(key_.ValueExists("Empty"));

  // A missing value and a DWORD both give kWrongType without raising the flag; only a plain single
  // string raises it. Through all three reads the list keeps its earlier contents.
  EXPECT_EQ(key_.QueryMultiString("Missing", &list), libutil::CMyRegKey::kWrongType);
  EXPECT_EQ(key_.TypeMismatch(), 0);
  key_.SetDword("Number", 1);
  EXPECT_EQ(key_.QueryMultiString("Number", &list), libutil::CMyRegKey::kWrongType);
  EXPECT_EQ(key_.TypeMismatch(), 0);  // not a string type at all
  key_.SetString("Single", "x");
  EXPECT_FALSE(key_.IsMultiString("Single"));
  EXPECT_EQ(key_.QueryMultiString("Single", &list), libutil::CMyRegKey::kWrongType);
  EXPECT_EQ(key_.TypeMismatch(), 1);
  EXPECT_EQ(list, (Strings{"a", "b"}));  // untouched
}

TEST_F(UtilRegKeyTest, FailedOpenKeepsTheOpenKeyAndDefaultsWork) {
  const HKEY before = key_.GetHandle();
  // The failed Open leaves the key that was already open in place, and it can still be written.
  EXPECT_EQ(key_.Open(HKEY_CURRENT_USER, "Software\\Tarvex\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key_.GetHandle(), before);
  EXPECT_EQ(key_.SetString("StillThere", "yes"), ERROR_SUCCESS);

  // SetDefault writes the unnamed value of sub-key Sub, creating it, as KeyExists shows below. The
  // size of 13 is 12 characters plus the NUL.
  EXPECT_EQ(key_.SetDefault("Sub", "default text"), ERROR_SUCCESS);
  char text[32];
  DWORD size = sizeof(text);
  EXPECT_EQ(key_.QueryDefault("Sub", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "default text");
  EXPECT_EQ(size, 13u);
  EXPECT_EQ(key_.SetDefault("Sub", "abc", 3), ERROR_SUCCESS);  // without the NUL
  size = sizeof(text);
  EXPECT_EQ(key_.QueryDefault("Sub", text, &size), ERROR_SUCCESS);
  // With an explicit length of 3, no terminator is stored, so the size read is 3.
  EXPECT_EQ(size, 3u);
  EXPECT_TRUE(key_.KeyExists("Sub"));
  EXPECT_FALSE(key_.KeyExists("Nope"));

  EXPECT_EQ(key_.Close(), ERROR_SUCCESS);
  EXPECT_EQ(key_.Close(), ERROR_SUCCESS);  // nothing open
  // Once closed, the wrapper reports ERROR_INVALID_HANDLE for writes.
  EXPECT_EQ(key_.SetString("x", "y"), ERROR_INVALID_HANDLE);
}

TEST_F(UtilRegKeyTest, CopyToAndDeleteSubKeyTree) {
  libutil::CMyRegKey sub;
  // Builds a tree. Tree\A\Deep holds a DWORD, Tree\B a multi-string, and Tree itself a string and
  // a 5,000-byte binary. sub is moved from key to key by Create and Open.
  ASSERT_EQ(sub.Create(key_.GetHandle(), "Tree\\A\\Deep"), ERROR_SUCCESS);
  sub.SetDword("D", 7);
  ASSERT_EQ(sub.Create(key_.GetHandle(), "Tree\\B"), ERROR_SUCCESS);
  sub.SetMultiString(Strings{"m1", "m2"}, "M");
  ASSERT_EQ(sub.Open(key_.GetHandle(), "Tree"), ERROR_SUCCESS);
  sub.SetString("S", "top");
  const std::string big(5000, 'z');
  sub.SetBinary("Big", big.data(), static_cast<DWORD>(big.size()));  // beyond the records' 1,024 bytes

  // CopyTo copies the key sub has open, with its values and sub-keys at every depth, to a new key
  // under another root. The checks read one value back from each level.
  EXPECT_EQ(sub.CopyTo(HKEY_LOCAL_MACHINE, "Software\\Copy"), ERROR_SUCCESS);
  libutil::CMyRegKey copy;
  ASSERT_EQ(copy.Open(HKEY_LOCAL_MACHINE, "Software\\Copy\\A\\Deep"), ERROR_SUCCESS);
  int d = 0;
  EXPECT_EQ(copy.QueryDword("D", &d), ERROR_SUCCESS);
  EXPECT_EQ(d, 7);
  ASSERT_EQ(copy.Open(HKEY_LOCAL_MACHINE, "Software\\Copy\\B"), ERROR_SUCCESS);
  Strings list;
  EXPECT_EQ(copy.QueryMultiString("M", &list), ERROR_SUCCESS);
  EXPECT_EQ(list, (Strings{"m1", "m2"}));
  ASSERT_EQ(copy.Open(HKEY_LOCAL_MACHINE, "Software\\Copy"), ERROR_SUCCESS);
  std::vector<char> buffer(6000);
  DWORD size = static_cast<DWORD>(buffer.size());
  EXPECT_EQ(copy.QueryValue("Big", buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buffer.data(), size), big);
  RegKeyInfo info{};
  EXPECT_EQ(copy.QueryInfo(&info), ERROR_SUCCESS);
  // The copy's root holds A and B as sub-keys and S and Big as values: two of each.
  EXPECT_EQ(info.subKeys, 2u);
  EXPECT_EQ(info.values, 2u);
  RegKeyName name{};
  EXPECT_EQ(copy.EnumKey(0, &name), ERROR_SUCCESS);
  EXPECT_STREQ(name.name, "A");
  // A null source handle gives ERROR_INVALID_HANDLE.
  EXPECT_EQ(libutil::CopyKeyTree(nullptr, copy.GetHandle()), ERROR_INVALID_HANDLE);

  // sub still has Tree open, so it is closed before the tree is deleted.
  sub.Close();
  EXPECT_EQ(key_.DeleteSubKeyTree("Tree"), ERROR_SUCCESS);
  EXPECT_FALSE(key_.KeyExists("Tree"));
  // A second delete finds nothing and reports not found.
  EXPECT_EQ(key_.DeleteSubKeyTree("Tree"), ERROR_FILE_NOT_FOUND);

  // A sub-key that cannot be deleted (a folder whose name reads back as "\", which
  // addresses no single key) ends the deletion with an error instead of an endless retry.
  ASSERT_EQ(sub.Create(key_.GetHandle(), "Stuck\\Inner"), ERROR_SUCCESS);
  sub.Close();
  const std::string stuck = GetRegistryRoot() + "/HKEY_CURRENT_USER/Software/Tarvex/Util/Stuck";
  ASSERT_EQ(0, mkdir((stuck + "/%5C").c_str(), 0755));
  // Deletion stops with ERROR_INVALID_PARAMETER and Stuck remains. CopyTo meets the same sub-key
  // and fails with the same code.
  EXPECT_EQ(key_.DeleteSubKeyTree("Stuck"), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(key_.KeyExists("Stuck"));
  ASSERT_EQ(sub.Open(key_.GetHandle(), "Stuck"), ERROR_SUCCESS);
  EXPECT_EQ(sub.CopyTo(HKEY_LOCAL_MACHINE, "Software\\Stuck"), ERROR_INVALID_PARAMETER);

  // The module text is a process-wide setting and reads back as it was set.
  libutil::SetRegistryModuleText("module text");
  EXPECT_EQ(libutil::GetRegistryModuleText(), "module text");
}

}  // namespace
