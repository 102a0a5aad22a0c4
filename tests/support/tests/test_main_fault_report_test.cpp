// A test program that dies of a fault must say which test was running and where it died: the
// log of a crash seen once in hundreds of loaded runs is all there is to find its cause by.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Outside an unnamed namespace and not inlined, so that the stack printed names it.
[[gnu::noinline]] void DieOfAFault(int signal);
void DieOfAFault(int signal) {
  // Not a tail call either, so that its frame is still on the stack.
  if (raise(signal) != 0) std::abort();
}

namespace {

TEST(TestMainDeathTest, AFaultSignalNamesTheRunningTestAndItsStackAndStillEndsTheProgramByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGSEGV, SIGABRT}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    EXPECT_EXIT(DieOfAFault(signal), testing::KilledBySignal(signal),
                std::string("signal ") + sigabbrev_np(signal) +
                    " in TestMainDeathTest\\.AFaultSignalNamesTheRunningTestAndItsStackAndStillEndsTheProgramByIt"
                    "(.|\n)*DieOfAFault");
  }
}

}  // namespace
#endif
