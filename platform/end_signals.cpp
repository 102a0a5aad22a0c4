// The signals that ask a program to end, turned into calls on a thread of the layer's own:
// the handler only writes the signal's number to a pipe, which the thread reads.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace platform {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
// The byte that wakes the thread to end it (no signal has the number 0).
constexpr unsigned char kStopByte = 0;

// The pipe's write end while a watch runs, else -1. The pipe is made once and never closed, so
// a handler that read the number just before a watch stopped never writes into a file that
// took the number meanwhile.
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");
std::atomic<int> g_writeEnd{-1};

extern "C" void OnEndSignal(int signal) {
  const int saved = errno;
  const int fd = g_writeEnd.load();
  if (fd >= 0) {
    const unsigned char number = static_cast<unsigned char>(signal);
    // The write end does not block: with the pipe full (signals far faster than the thread
    // reads them) this one is dropped, and those in the pipe already end the program.
    [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
  }
  errno = saved;
}

struct Watch {
  std::mutex mutex;  // the fields below
  int readEnd = -1, writeEnd = -1;
  std::thread thread;
  std::function<void(int)> onSignal;
  struct sigaction previous[kSignalCount];
  bool watching = false;
};

Watch& TheWatch() {
  static auto* watch = new Watch();  // outlives the static destructors: a signal may come late
  return *watch;
}

void ReadSignals(int readEnd) {
  for (;;) {
    unsigned char number = 0;
    const ssize_t got = ::read(readEnd, &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || number == kStopByte) return;
    std::function<void(int)> onSignal;
    {
      std::lock_guard<std::mutex> lock(TheWatch().mutex);
      onSignal = TheWatch().onSignal;
    }
    if (onSignal) onSignal(number);
  }
}

}  // namespace

void WatchEndSignals(std::function<void(int signal)> onSignal) {
  Watch& watch = TheWatch();
  std::lock_guard<std::mutex> lock(watch.mutex);
  watch.onSignal = std::move(onSignal);
  if (watch.watching) return;
  if (watch.readEnd < 0) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    watch.readEnd = ends[0];
    watch.writeEnd = ends[1];
  }
  watch.thread = std::thread(ReadSignals, watch.readEnd);
  g_writeEnd = watch.writeEnd;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: the program's threads go on with what they were doing while the thread
  // here hands the signal on.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    ::sigaction(kEndSignals[i], nullptr, &watch.previous[i]);
    // A signal the program was started with ignored stays so (nohup, a background job of a
    // script): whoever started it asked for that.
    if (watch.previous[i].sa_handler != SIG_IGN) ::sigaction(kEndSignals[i], &action, nullptr);
  }
  watch.watching = true;
}

void StopWatchingEndSignals() {
  Watch& watch = TheWatch();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(watch.mutex);
    if (!watch.watching) return;
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kEndSignals[i], &watch.previous[i], nullptr);
    g_writeEnd = -1;
    watch.watching = false;
    watch.onSignal = nullptr;
    thread = std::move(watch.thread);
    // Blocks at most until the thread has read what the pipe holds, which it does at once.
    const unsigned char stop = kStopByte;
    while (::write(watch.writeEnd, &stop, 1) < 0 && (errno == EINTR || errno == EAGAIN)) {
      std::this_thread::yield();
    }
  }
  // Outside the lock: the thread takes it to read onSignal.
  if (thread.joinable()) thread.join();
}

void IgnoreBrokenPipes() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

void EndProcessBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  // A signal whose default action does not end the process.
  std::_Exit(128 + signal);
}

}  // namespace platform
