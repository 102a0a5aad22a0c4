// Per-thread message queues: posting, sending across threads, timers, paint requests,
// and the waits that keep serving sent messages.
#include <algorithm>
#include <atomic>

#include "platform/system.h"
#include "platform/gui/window_internal.h"

namespace platform {
namespace detail {
namespace {

using Clock = std::chrono::steady_clock;

// g_queuesMutex guards the map from thread id to that thread's queue. The map holds weak pointers,
// so only the thread's own holder keeps a queue alive, and PostThreadMessageW finds nothing once
// that thread has ended.
std::mutex g_queuesMutex;
std::map<std::thread::id, std::weak_ptr<ThreadQueue>>& Queues() {
  // The map is never destroyed, so a holder that ends late during shutdown can still erase itself
  // from it.
  static auto* queues = new std::map<std::thread::id, std::weak_ptr<ThreadQueue>>();
  return *queues;
}

// Ends a thread's queue when the thread ends: pending sends answer 0.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    // The queue is marked dead and its sent calls are taken under the queue's lock, so
    // SendMessageW cannot add another one after that. Each sender is then woken with done set and
    // no result written.
    std::deque<std::shared_ptr<SentCall>> pending;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      queue->alive = false;
      pending.swap(queue->sent);
    }
    for (auto& call : pending) {
      std::lock_guard<std::mutex> lock(call->sender->mutex);
      call->done = true;
      call->sender->wake.notify_all();
    }
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    Queues().erase(queue->thread);
  }
};
// Each thread's queue is created on first use by CurrentQueue and ended by this holder's
// destructor when the thread exits.
thread_local QueueHolder t_holder;

}  // namespace

void ThreadQueue::Notify() {
  // The notify happens under the lock, so a waiter that has checked its condition but not yet
  // begun waiting cannot miss it.
  std::lock_guard<std::mutex> lock(mutex);
  wake.notify_all();
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!t_holder.queue) {
    t_holder.queue = std::make_shared<ThreadQueue>();
    t_holder.queue->thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    Queues()[t_holder.queue->thread] = t_holder.queue;
  }
  return t_holder.queue;
}

void ServeSent(const std::shared_ptr<SentCall>& call) {
  // The handler runs on the receiving thread. Result and done are then written under the sender's
  // mutex, which is the mutex the sender checks done under.
  const LRESULT result = CallProc(call->hwnd, call->message, call->wParam, call->lParam);
  std::lock_guard<std::mutex> lock(call->sender->mutex);
  call->result = result;
  call->done = true;
  call->sender->wake.notify_all();
}

// Calls are popped one at a time and the lock is released around each handler, so a handler may
// send or post to this same queue. Returns whether any call ran.
bool ServeSentCalls(ThreadQueue& queue) {
  bool served = false;
  for (;;) {
    std::shared_ptr<SentCall> call;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.sent.empty()) return served;
      call = queue.sent.front();
      queue.sent.pop_front();
    }
    ServeSent(call);
    served = true;
  }
}

void NotePaint(const std::shared_ptr<Window>& window) {
  auto queue = window->queue;
  std::lock_guard<std::mutex> lock(queue->mutex);
  // paintPending is only a hint: NextMessage looks for a window with an update region and clears
  // the flag when it finds none.
  queue->paintPending = true;
  queue->wake.notify_all();
}

namespace {

bool Matches(const MSG& msg, HWND hwnd, UINT min, UINT max) {
  if (hwnd && msg.hwnd != hwnd) return false;
  // A filter of zero and zero accepts every message; otherwise the range is inclusive, so min =
  // max = WM_TIMER takes only timers.
  if (min == 0 && max == 0) return true;
  return msg.message >= min && msg.message <= max;
}

// A window of this thread with an update region, or null.
HWND FindPaintWindow(ThreadQueue& queue) {
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  for (const auto& window : AllWindows()) {
    if (window->queue.get() == &queue && window->hasUpdate && !window->destroying &&
        (window->style & WS_VISIBLE)) {
      return window->handle;
    }
  }
  return nullptr;
}

// The next message for the calling thread; false when none and not waiting.
bool NextMessage(MSG* out, HWND hwnd, UINT min, UINT max, bool wait, bool remove) {
  // The order is: sent calls first, then the first matching posted message, then quit (only when
  // no posted message matched), then paint, then due timers, and finally a wait.
  auto queue = CurrentQueue();
  for (;;) {
    ServeSentCalls(*queue);
    bool paint = false;
    bool posted = false;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      // A call that arrived between serving and taking the lock is served before anything else.
      if (!queue->sent.empty()) continue;
      for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (!Matches(*it, hwnd, min, max)) continue;
        *out = *it;
        if (remove) queue->posted.erase(it);
        posted = true;
        break;
      }
      if (!posted && queue->quit) {
        *out = MSG{};
        out->message = WM_QUIT;
        out->wParam = static_cast<WPARAM>(queue->quitCode);
        // A peek without removal leaves quit set, so the next GetMessageW still returns 0.
        if (remove) queue->quit = false;
        return true;
      }
      paint = queue->paintPending;
    }
    if (posted) {
      // A key goes to the window that has the focus now (looked up outside the queue's lock).
      TargetRoutedKey(out);
      if (remove) {
        auto target = Find(out->hwnd);
        // Reposting only on removal means a peek leaves the key in place. After the repost the
        // loop goes on looking for this thread's next message.
        if (target && target->queue != queue) {
          // The focus is a window of another thread: the key is that thread's.
          PostMessageW(out->hwnd, out->message, out->wParam, out->lParam);
          continue;
        }
        NoteKeyMessage(*out);
      }
      return true;
    }
    if (paint) {
      HWND target = FindPaintWindow(*queue);
      if (target && (!hwnd || hwnd == target)) {
        *out = MSG{};
        out->hwnd = target;
        out->message = WM_PAINT;
        return true;
      }
      // The flag is cleared only when no window needs paint at all. A window skipped by the hwnd
      // filter keeps it set.
      if (!target) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->paintPending = false;
      }
    }
    std::unique_lock<std::mutex> lock(queue->mutex);
    const auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& timer : queue->timers) {
      // Timers are not stored as messages; a due timer is built here. Its due time moves forward
      // only on removal, so a peeked timer stays due.
      if (timer.due <= now && (!hwnd || timer.hwnd == hwnd)) {
        *out = MSG{};
        out->hwnd = timer.hwnd;
        out->message = WM_TIMER;
        out->wParam = timer.id;
        out->lParam = reinterpret_cast<LPARAM>(timer.proc);
        out->time = GetTickCount();
        if (remove) timer.due = now + std::chrono::milliseconds(timer.interval);
        return true;
      }
      next = std::min(next, timer.due);
    }
    if (!wait) return false;
    // This check runs under the lock just taken, so a post or send made after the earlier checks
    // is not slept through.
    if (!queue->sent.empty() || !queue->posted.empty() || queue->quit) continue;
    // With no timer, the wait lasts until something notifies; otherwise it ends at the earliest
    // due time.
    if (next == Clock::time_point::max()) {
      queue->wake.wait(lock);
    } else {
      queue->wake.wait_until(lock, next);
    }
  }
}

// Thread timers (null window) take a new id from this counter on every SetTimer, and the id the
// caller passed is ignored.
std::atomic<UINT_PTR> g_nextThreadTimer{0x7F00};

}  // namespace

}  // namespace detail

using namespace detail;

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto window = Find(hwnd);
  if (!window) return 0;
  auto target = window->queue;
  auto self = CurrentQueue();
  // A window of this thread has its procedure called directly. A window of another thread has the
  // call queued, and this thread waits for it.
  if (target == self) return CallProc(hwnd, message, wParam, lParam);
  auto call = std::make_shared<SentCall>();
  call->hwnd = hwnd;
  call->message = message;
  call->wParam = wParam;
  call->lParam = lParam;
  call->sender = self;
  {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (!target->alive) return 0;
    target->sent.push_back(call);
    target->wake.notify_all();
  }
  for (;;) {
    // While waiting, calls sent to this thread are served, so two threads that send to each other
    // do not wait on each other forever.
    ServeSentCalls(*self);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (call->done) return call->result;
    if (!self->sent.empty()) continue;
    // The wait is bounded to 50 ms, so the loop checks done again even without a notify.
    self->wake.wait_for(lock, std::chrono::milliseconds(50));
  }
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  // A null window posts to the calling thread's own queue.
  if (hwnd) {
    auto window = Find(hwnd);
    if (!window) return 0;
    queue = window->queue;
  } else {
    queue = CurrentQueue();
  }
  MSG msg;
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  std::lock_guard<std::mutex> lock(queue->mutex);
  // A queue whose thread has ended refuses the post and returns 0.
  if (!queue->alive) return 0;
  // A move for a window whose last move is still unread replaces it, so a handler slower than
  // the pointer sees where the pointer is now instead of catching up on where it was. Only
  // the newest message is taken over: a move never jumps over a press, a release or a key.
  if (message == WM_MOUSEMOVE && hwnd && !queue->posted.empty() && queue->posted.back().message == WM_MOUSEMOVE &&
      queue->posted.back().hwnd == hwnd) {
    queue->posted.back() = msg;
  } else {
    queue->posted.push_back(msg);
  }
  queue->wake.notify_all();
  return 1;
}

BOOL PostThreadMessageW(std::thread::id thread, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    auto it = Queues().find(thread);
    if (it != Queues().end()) queue = it->second.lock();
  }
  if (!queue) return 0;
  MSG msg;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  std::lock_guard<std::mutex> lock(queue->mutex);
  // Thread messages have no window and are never merged with one another.
  queue->posted.push_back(msg);
  queue->wake.notify_all();
  return 1;
}

void PostQuitMessage(int exitCode) {
  auto queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(queue->mutex);
  queue->quit = true;
  queue->quitCode = exitCode;
  queue->wake.notify_all();
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT min, UINT max) {
  // This waits until there is a message, so it returns 0 only for WM_QUIT.
  NextMessage(msg, hwnd, min, max, true, true);
  return msg->message == WM_QUIT ? 0 : 1;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
  return NextMessage(msg, hwnd, min, max, false, (remove & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL TranslateMessage(const MSG*) { return 0; }  // key input arrives with its characters

LRESULT DispatchMessageW(const MSG* msg) {
  // NextMessage puts a timer's procedure in lParam; a timer with a procedure calls it and skips
  // the window.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (msg->message == WM_LBUTTONDOWN) {
    // The focus moves before the press handler runs, and NotePressHandled is told after it.
    FocusOnPress(msg->hwnd);
    const LRESULT result = CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    NotePressHandled(msg->hwnd);
    return result;
  }
  if (msg->message != WM_PAINT) return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // The update region is validated around the handler, so invalidations the handler makes
  // itself (controls invalidate what they draw) do not ask for another paint.
  auto window = Find(msg->hwnd);
  if (!window) return 0;
  const LRESULT result = CallProc(msg->hwnd, WM_PAINT, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(WindowsMutex());
  window->hasUpdate = false;
  return result;
}

// The interval is at least 10 ms, so SetTimer(h, 1, 0, nullptr) fires every 10 ms. The same window
// and id replaces the old timer and restarts its count.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  std::shared_ptr<ThreadQueue> queue;
  if (hwnd) {
    auto window = Find(hwnd);
    if (!window) return 0;
    queue = window->queue;
  } else {
    queue = CurrentQueue();
    id = ++g_nextThreadTimer;
  }
  const UINT interval = std::max<UINT>(elapseMs, 10);
  std::lock_guard<std::mutex> lock(queue->mutex);
  auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  Timer timer{hwnd, id, interval, proc, Clock::now() + std::chrono::milliseconds(interval)};
  if (it != queue->timers.end()) {
    *it = timer;
  } else {
    queue->timers.push_back(timer);
  }
  queue->wake.notify_all();
  // A window timer with id 0 reports 1, so the result is never 0 on success.
  return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::shared_ptr<ThreadQueue> queue;
  if (hwnd) {
    auto window = Find(hwnd);
    if (!window) return 0;
    queue = window->queue;
  } else {
    queue = CurrentQueue();
  }
  std::lock_guard<std::mutex> lock(queue->mutex);
  auto it = std::remove_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  const bool found = it != queue->timers.end();
  queue->timers.erase(it, queue->timers.end());
  // A WM_TIMER already waiting in the queue is not dropped by Windows either; ours are
  // generated on demand, so nothing is pending.
  return found ? 1 : 0;
}

void Sleep(DWORD ms) {
  // Sleep still serves sent calls until the deadline, so senders waiting on this thread are not
  // held up by it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  auto queue = CurrentQueue();
  for (;;) {
    ServeSentCalls(*queue);
    std::unique_lock<std::mutex> lock(queue->mutex);
    if (!queue->sent.empty()) continue;
    if (Clock::now() >= deadline) return;
    queue->wake.wait_until(lock, deadline);
  }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  // A negative timeout waits with no limit. done is polled at least every 5 ms, because it can
  // turn true without anything notifying this queue.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  auto queue = CurrentQueue();
  for (;;) {
    ServeSentCalls(*queue);
    if (done()) return true;
    if (timeoutMs >= 0 && Clock::now() >= deadline) return false;
    std::unique_lock<std::mutex> lock(queue->mutex);
    if (!queue->sent.empty()) continue;
    queue->wake.wait_for(lock, std::chrono::milliseconds(5));
  }
}

void JoinThread(std::thread& thread) {
  // A thread that cannot be joined is left as it is.
  if (!thread.joinable()) return;
  // A helper does the blocking join; this thread keeps serving sent messages meanwhile.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread helper([&thread, finished] {
    thread.join();
    finished->store(true);
  });
  WaitUntil([&] { return finished->load(); }, -1);
  helper.join();
}

}  // namespace platform
