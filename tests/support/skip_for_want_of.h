// A test that cannot run for want of what a set-up machine has (an X display, a window manager,
// a locale, a tool that scripts/setup.sh installs: setxkbmap, nginx) skips, saying what it lacks. Under CI (CI=true in the environment), whose machine
// is set up to have all of them, the same want fails the test instead: a run that quietly
// tested less must not pass. Called from a test's body or its fixture's SetUp, and returned:
//   if (!server_.Ok()) return SkipForWantOf(server_.Error());
// Skips that belong to the machine's kind or the user (a test that needs root) stay skips.
#pragma once

#include <string>

void SkipForWantOf(const std::string& what, const char* file = __builtin_FILE(), int line = __builtin_LINE());
