// The fuzzer's input read front to back as the choices of a generator.
// Reads past the end give zeros, and every generator takes zero to mean
// its ordinary, well-formed choice, so a short input still builds a
// sensible value and a seed can be written by hand byte by byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quelo::fuzz {

class FuzzBytes {
 public:
  FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return position_ >= size_; }

  uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
  // Big-endian; each read is its own statement, so the order is fixed.
  uint16_t Word16() {
    const uint16_t high = Byte();
    return static_cast<uint16_t>(high << 8 | Byte());
  }
  uint32_t Word32() {
    const uint32_t high = Word16();
    return high << 16 | Word16();
  }
  uint64_t Word64() {
    const uint64_t high = Word32();
    return high << 32 | Word32();
  }
  float Float32() { return std::bit_cast<float>(Word32()); }
  double Float64() { return std::bit_cast<double>(Word64()); }
  // A number in [0, bound) (bound > 0).
  uint32_t Below(uint32_t bound) { return Byte() % bound; }

  // Copies up to `count` bytes into `out` (zeros past the end).
  void Fill(void* out, size_t count) {
    if (count == 0) return;
    const size_t available = std::min(count, size_ - std::min(size_, position_));
    std::memcpy(out, data_ + position_, available);
    std::memset(static_cast<uint8_t*>(out) + available, 0, count - available);
    position_ += available;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace quelo::fuzz
