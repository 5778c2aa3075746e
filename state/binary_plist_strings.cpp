/*
 * Reads just enough of a binary property list to examine its string objects. The trailer at the
 * end leads to the offset table, the table's entries lead to the objects, and an object's marker
 * tells whether it is a string and how long. Positions and sizes come from the data itself, so
 * they are checked against the text before use. The walk stops at the first object that is not
 * clean.
 */
#include "state/binary_plist_strings.h"

#include <cstdint>
#include <optional>

namespace quelo {
namespace {

// The trailer: 6 unused bytes, offset size, reference size, then the object
// count, the top object and the offset table's position (8 bytes each).
constexpr size_t kTrailerBytes = 32;
constexpr size_t kHeaderBytes = 8;
constexpr uint8_t kAsciiString = 0x5;
constexpr uint8_t kUtf16String = 0x6;
constexpr uint8_t kInteger = 0x1;

class Bytes {
 public:
  explicit Bytes(const std::string& bytes) : bytes_(bytes) {}

  // A big-endian unsigned number of `width` (1 to 8) bytes at `at`.
  std::optional<uint64_t> Number(uint64_t at, uint64_t width) const {
    if (width == 0 || width > 8 || !Holds(at, width)) return std::nullopt;
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value = value << 8 | Byte(at + i);
    return value;
  }
  uint8_t Byte(uint64_t at) const { return static_cast<uint8_t>(bytes_[at]); }
  // Subtracting avoids at + count, which could wrap past 64 bits and look small. Byte does no
  // check of its own, so a range must pass here before it is read.
  bool Holds(uint64_t at, uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }

 private:
  const std::string& bytes_;
};

// The strings of the object at `offset`: its code-unit count follows the
// marker's low nibble, or an integer object when that nibble is 0xF.
BinaryPlistStrings ScanObject(const Bytes& bytes, uint64_t offset) {
  if (!bytes.Holds(offset, 1)) return BinaryPlistStrings::kMalformed;
  const uint8_t marker = bytes.Byte(offset);
  const uint8_t kind = marker >> 4;
  // Containers are not descended into: the strings they refer to have table entries of their own
  // and are met there.
  if (kind != kAsciiString && kind != kUtf16String) return BinaryPlistStrings::kClean;
  uint64_t count = marker & 0xF;
  uint64_t start = offset + 1;
  if (count == 0xF) {
    if (!bytes.Holds(start, 1) || bytes.Byte(start) >> 4 != kInteger) {
      return BinaryPlistStrings::kMalformed;
    }
    // For the bytes 5F 10 14 the marker's nibble is 0xF, the width is 1 << 0 = 1 and the count is
    // 0x14 = 20; the text then starts at offset + 3.
    const uint64_t width = uint64_t{1} << (bytes.Byte(start) & 0x3);
    const std::optional<uint64_t> length = bytes.Number(start + 1, width);
    if (!length) return BinaryPlistStrings::kMalformed;
    count = *length;
    start += 1 + width;
  }
  const uint64_t unit = kind == kUtf16String ? 2 : 1;
  // Without the division test, a UTF-16 count of 2^63 would double to 0 and pass Holds.
  if (count > UINT64_MAX / unit || !bytes.Holds(start, count * unit)) {
    return BinaryPlistStrings::kMalformed;
  }
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t at = start + i * unit;
    // A UTF-16 unit is zero only when both its bytes are: the letter A is 00 41 and must pass.
    if (bytes.Byte(at) == 0 && (unit == 1 || bytes.Byte(at + 1) == 0)) {
      return BinaryPlistStrings::kZeroCharacter;
    }
  }
  return BinaryPlistStrings::kClean;
}

}  // namespace

BinaryPlistStrings ScanBinaryPlistStrings(const std::string& text) {
  if (text.size() < kHeaderBytes + kTrailerBytes) return BinaryPlistStrings::kMalformed;
  const Bytes bytes(text);
  const uint64_t trailer = text.size() - kTrailerBytes;
  const uint64_t offsetWidth = bytes.Byte(trailer + 6);
  const std::optional<uint64_t> objects = bytes.Number(trailer + 8, 8);
  const std::optional<uint64_t> table = bytes.Number(trailer + 24, 8);
  // Zero width is ruled out before the division, which in turn bounds the product: 100 bytes with
  // 2-byte offsets allow at most 50 objects.
  if (!objects || !table || offsetWidth == 0 || offsetWidth > 8 ||
      *objects > text.size() / offsetWidth || !bytes.Holds(*table, *objects * offsetWidth)) {
    return BinaryPlistStrings::kMalformed;
  }
  BinaryPlistStrings result = BinaryPlistStrings::kClean;
  for (uint64_t i = 0; i < *objects && result == BinaryPlistStrings::kClean; ++i) {
    const std::optional<uint64_t> offset = bytes.Number(*table + i * offsetWidth, offsetWidth);
    result = offset ? ScanObject(bytes, *offset) : BinaryPlistStrings::kMalformed;
  }
  return result;
}

}  // namespace quelo
