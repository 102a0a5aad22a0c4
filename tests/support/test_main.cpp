// The test programs' main. Beside GoogleTest's own, it makes a test program that dies of a fault
// signal (a segmentation fault, an abort) print which test was running and the stack where it
// died before it ends by that signal: a crash that happens once in hundreds of loaded runs must
// leave more than a bare "[ RUN ]" in the log to find its cause by. Under a sanitizer the
// sanitizer's own report does that, so nothing is installed there.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENIX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LUMENIX_TEST_SANITIZED 1
#endif
#endif

#ifndef LUMENIX_TEST_SANITIZED
namespace {

void WriteAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

void ReportFault(int signal) {
  WriteAll("\n*** the test program got signal ");
  WriteAll(sigabbrev_np(signal) != nullptr ? sigabbrev_np(signal) : "?");
  // GoogleTest holds its lock only for a moment to read this, never while a test body runs.
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    WriteAll(" in ");
    WriteAll(test->test_suite_name());
    WriteAll(".");
    WriteAll(test->name());
  }
  WriteAll("; the stack of the thread it hit:\n");
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
  // Ends by the same signal, so CTest and the shell still see the crash for what it is.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void InstallFaultReport() {
  // A stack of its own, so that a stack overflow on the main thread is reported too.
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  sigaltstack(&stack, nullptr);
  // backtrace() loads libgcc on its first call; done here, not inside the handler.
  void* warmUp[1];
  backtrace(warmUp, 1);
  struct sigaction action {};
  action.sa_handler = ReportFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
#ifndef LUMENIX_TEST_SANITIZED
  InstallFaultReport();
#endif
  return RUN_ALL_TESTS();
}
