// Several things a test waits for together, each named: the wait says which one did not come.
// The parts are tried in order, each only once those before it hold (a later part may use what
// an earlier one found); when a wait runs out, Missing() names the first part that did not hold
// at its last try. Copies share that record, so the object can be handed to any waiter that
// takes a std::function<bool()>:
//
//   const testsupport::AllOf shown{{"the box is on the server", [&] { ... }},
//                                  {"the box has the display's focus", [&] { ... }}};
//   EXPECT_TRUE(Pump(shown)) << shown.Missing();
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class AllOf {
 public:
  using Part = std::pair<std::string, std::function<bool()>>;
  AllOf(std::initializer_list<Part> parts) : state_(std::make_shared<State>()) { state_->parts = parts; }

  // Whether every part holds now.
  bool operator()() const {
    for (const Part& part : state_->parts) {
      if (!part.second()) {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->missing = part.first;
        return false;
      }
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->missing.clear();
    return true;
  }

  // What the last try lacked: "not so: " and the first part that did not hold (empty when all did).
  std::string Missing() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->missing.empty() ? std::string() : "not so: " + state_->missing;
  }

 private:
  struct State {
    std::vector<Part> parts;
    std::mutex mutex;  // a waiter on another thread may try while the test reads
    std::string missing;
  };
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
