#include "platform/win32/kept_threads.h"

#include <windows.h>
// After windows.h, which it needs.
#include <process.h>
#include <winternl.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/win32/exclusive_hold.h"
#include "platform/win32/system_function.h"

namespace orbelind::platform::win32 {
namespace {

// A thread waits for an alert meant for it alone: no list of waiters, no lock, unlike
// WaitOnAddress, whose waiters stay listed in a table while they sleep. Looked up once, so that
// the program still starts on systems older than Windows 8.
struct Alerts {
  using Wait = NTSTATUS(NTAPI*)(PVOID address, PLARGE_INTEGER timeout);
  using Alert = NTSTATUS(NTAPI*)(HANDLE threadId);
  Wait wait = nullptr;
  Alert alert = nullptr;
};

const Alerts& alerts() {
  static const Alerts found = [] {
    Alerts them{systemFunction<Alerts::Wait>(L"ntdll.dll", "NtWaitForAlertByThreadId"),
                systemFunction<Alerts::Alert>(L"ntdll.dll", "NtAlertThreadByThreadId")};
    if (them.wait == nullptr || them.alert == nullptr) them = {};
    return them;
  }();
  return found;
}

void alertThread(DWORD id) {
  alerts().alert(reinterpret_cast<HANDLE>(std::uintptr_t{id}));
}

// Alerts may come for no reason (the system's own waits use them too): each wait is in a loop.
void awaitAlert(void* address) {
  alerts().wait(address, nullptr);
}

// No thread has this id: Windows' are multiples of four.
constexpr DWORD kDone = 0xFFFFFFFF;

struct Run {
  void (*body)(void*);
  void* argument;
  // 0 while the body runs, then kDone; or meanwhile the id of the thread waiting for it.
  std::atomic<DWORD> state{0};
};

// A kept thread's own: made with it and never freed, as the thread never ends.
struct Kept {
  std::atomic<Run*> next{nullptr};
  DWORD id = 0;            // set by the thread itself before it is first parked
  Kept* parked = nullptr;  // the next parked thread, guarded by the keeper's lock
};

// The parked threads. Trivially destructible, so that the program's end leaves it to them.
class Keeper {
 public:
  Kept* take() {
    const ExclusiveHold hold(lock_);
    Kept* kept = first_;
    if (kept != nullptr) first_ = kept->parked;
    return kept;
  }
  void park(Kept& kept) {
    const ExclusiveHold hold(lock_);
    kept.parked = first_;
    first_ = &kept;
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  Kept* first_ = nullptr;
};

Keeper& keeper() {
  static Keeper parked;
  return parked;
}

unsigned __stdcall keptThread(void* given) {
  Kept& self = *static_cast<Kept*>(given);
  self.id = GetCurrentThreadId();
  for (;;) {
    Run* const run = self.next.exchange(nullptr, std::memory_order_acquire);
    if (run == nullptr) {
      awaitAlert(&self);
      continue;
    }
    run->body(run->argument);
    // Parked before its waiter hears, so that a start right after may have it; from the word
    // on, the run is its waiter's, and this thread touches nothing but its own.
    keeper().park(self);
    const DWORD waiter = run->state.exchange(kDone, std::memory_order_acq_rel);
    if (waiter != 0) alertThread(waiter);
  }
}

}  // namespace

bool keptThreadsAvailable() {
  return alerts().wait != nullptr;
}

void* runOnKeptThread(void (*body)(void*), void* argument) {
  if (!keptThreadsAvailable()) return nullptr;
  auto* run = new (std::nothrow) Run{body, argument};
  if (run == nullptr) return nullptr;
  if (Kept* const kept = keeper().take()) {
    kept->next.store(run, std::memory_order_release);
    alertThread(kept->id);
    return run;
  }
  auto* kept = new (std::nothrow) Kept;
  if (kept == nullptr) {
    delete run;
    return nullptr;
  }
  kept->next.store(run, std::memory_order_relaxed);
  // A reader needs little stack: the room is reserved, not committed. The C library's own start
  // makes ready its data for the thread, as CreateThread does not; a winpthreads thread, as
  // std::thread starts, took twice as long under Wine (some 1.2 ms against 0.7).
  constexpr unsigned kStackReserve = 256 * 1024;
  const std::uintptr_t thread = _beginthreadex(nullptr, kStackReserve, &keptThread, kept,
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == 0) {
    delete kept;
    delete run;
    return nullptr;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return run;
}

void awaitKeptThread(void* given) {
  Run* const run = static_cast<Run*>(given);
  DWORD running = 0;
  if (run->state.compare_exchange_strong(running, GetCurrentThreadId(),
                                         std::memory_order_acq_rel)) {
    while (run->state.load(std::memory_order_acquire) != kDone)
      awaitAlert(run);
  }
  delete run;
}

}  // namespace orbelind::platform::win32
