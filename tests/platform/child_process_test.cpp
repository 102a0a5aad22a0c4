/*
 * Checks how SplitCommandLine splits a parameter string: blank runs separate arguments, quotes
 * group and vanish, and empty quoted pairs or blank input give no arguments.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ChildProcess, SplitsParametersByTheWindowsRules) {
  using V = std::vector<std::string>;
  struct Case {
    const char* in;
    V out;
  } cases[] = {
      {" --installmode --runapp", V{"--installmode", "--runapp"}},
      {"/install  /add_plan", V{"/install", "/add_plan"}},
      {"\"a b\" c", V{"a b", "c"}},
      {"\"\" x \"\"", V{"x"}},
      {"a\\\\b \\\"q\\\" \"x\"\"y\"", V{"a\\\\b", "\"q\"", "x\"y"}},
      {"p\"q r\"s", V{"pq rs"}},
      {"", V{}},
      {"   \t ", V{}},
  };
  // Each input goes with its failure so the broken case is named.
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.in), c.out) << c.in;
}

}  // namespace
