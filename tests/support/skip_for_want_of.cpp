#include "tests/support/skip_for_want_of.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

void SkipForWantOf(const std::string& what, const char* file, int line) {
  const char* ci = std::getenv("CI");
  if (ci && std::strcmp(ci, "true") == 0) {
    // A fatal failure at the caller's line: the caller returns, as after a skip.
    GTEST_FAIL_AT(file, line) << what << " (under CI, CI=true, a test that lacks a display, a window manager, a locale "
                              << "or a tool of the set-up fails instead of skipping)";
    return;
  }
  GTEST_SKIP() << what;
}
