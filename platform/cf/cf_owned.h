// Holds one reference to a CoreFoundation object and releases it when the
// holder goes, so early returns cannot leak. Not part of the platform's
// interface; a convenience of this project over it.
#pragma once

#include <utility>

#include "platform/cf/cf_base.h"

namespace quelo::cf {

template <typename Ref>
class Owned {
 public:
  Owned() = default;
  // Takes over a reference the caller already owns (from a Create call).
  explicit Owned(Ref ref) : ref_(ref) {}
  ~Owned() { reset(); }
  Owned(Owned&& other) noexcept : ref_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }
  // Gives the reference to the caller, who must release it.
  Ref release() { return std::exchange(ref_, nullptr); }
  void reset(Ref ref = nullptr) {
    if (ref_ != nullptr) CFRelease(ref_);
    ref_ = ref;
  }

 private:
  Ref ref_ = nullptr;
};

}  // namespace quelo::cf
