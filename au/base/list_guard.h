// Lets a control thread change a list that the render thread reads (the
// property listeners, the render notifications) without the render thread
// ever waiting, and lets the render thread hand a notification it cannot
// deliver meanwhile to the thread that holds the list.
//
// Protocol
// - A control thread calls HoldForChange before it changes the list and
//   ReleaseAfterChange after. The hold yields until the render thread lets
//   go, which it does within one slice.
// - The render thread calls TryHoldForRender, reads the list only if that
//   returned true, then calls ReleaseAfterRender. It never waits.
// - DeliverOrDefer (render thread): runs `deliver` holding the flag, or,
//   while a control thread holds it, marks the delivery as deferred.
//   ReleaseAfterChange returns true when it takes such a mark; the control
//   thread then delivers, after letting go. Every call is delivered exactly
//   once, by one thread or the other.
//
// Memory order: every operation is sequentially consistent. Taking the
// flag acquires and letting go releases, as the list itself needs; the
// deferral also needs one total order of the mark and the flag, so that
// the render thread's mark and a control thread's ReleaseAfterChange
// cannot both miss each other.
//
// Lock-free and allocation-free; real-time safe except HoldForChange's
// wait, which belongs to control threads.
#pragma once

#include <atomic>
#include <thread>

namespace quelo {

class ListGuard {
 public:
  // Control threads.
  void HoldForChange() noexcept {
    while (held_.test_and_set()) std::this_thread::yield();
  }
  // Lets go; true when a delivery was deferred to this holder.
  bool ReleaseAfterChange() noexcept {
    held_.clear();
    return deferred_.exchange(false);
  }

  // The render thread.
  bool TryHoldForRender() noexcept { return !held_.test_and_set(); }
  void ReleaseAfterRender() noexcept { held_.clear(); }

  template <typename Deliver>
  void DeliverOrDefer(Deliver&& deliver) {
    if (!TryHoldForRender()) {
      deferred_.store(true);
      // Still held: the holder's ReleaseAfterChange takes the mark.
      if (!TryHoldForRender()) return;
      // The holder let go meanwhile; if it already took the mark, it
      // delivers.
      if (!deferred_.exchange(false)) {
        held_.clear();
        return;
      }
    }
    deliver();
    held_.clear();
  }

 private:
  std::atomic_flag held_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> deferred_{false};
};

}  // namespace quelo
