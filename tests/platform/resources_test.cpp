/*
 * Checks that resources are found by type and numeric id with the type matched regardless of case,
 * and that overrides add or shadow entries until they are cleared.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Load(const std::string& type, int id) {
  const unsigned char* data = nullptr;
  size_t size = 0;
  if (!platform::FindResourceData(type, id, &data, &size)) return "<none>";
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(ResourcesTest, CompiledInTextsAndOverrides) {
  // rfind with a start position of 0 can match only at the very beginning, so this asserts that
  // the text starts with the prefix.
  EXPECT_EQ(Load("txt", 504).rfind("2.4.1.8 ", 0), 0u);
  EXPECT_EQ(Load("TXT", 503), Load("txt", 503));
  EXPECT_EQ(Load("xml", 9999), "<none>");

  platform::OverrideResource("xml", 9999, "<a/>");
  platform::OverrideResource("txt", 503, "1.2.3.4 x");
  EXPECT_EQ(Load("xml", 9999), "<a/>");
  EXPECT_EQ(Load("txt", 503), "1.2.3.4 x");
  platform::ClearResourceOverrides();
  EXPECT_EQ(Load("xml", 9999), "<none>");
  EXPECT_EQ(Load("txt", 503).rfind("2.4.1.8 ", 0), 0u);
}

}  // namespace
