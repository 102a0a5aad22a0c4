// What every program this layer starts gets from it: the default action of SIGPIPE, which the
// installer ignores (IgnoreBrokenPipes) and which a started program would otherwise inherit.
#pragma once

#include <signal.h>
#include <spawn.h>

namespace platform {

// posix_spawn's attributes that set SIGPIPE to its default in the child.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    ok_ = posix_spawnattr_init(&attributes_) == 0;
    if (!ok_) return;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* Get() const { return ok_ ? &attributes_ : nullptr; }

 private:
  posix_spawnattr_t attributes_;
  bool ok_ = false;
};

// The same in a child between fork and exec (async-signal-safe).
inline void RestoreBrokenPipeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace platform
