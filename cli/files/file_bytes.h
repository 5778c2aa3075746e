// Random reads of a file's bytes and the integers of container headers,
// for the checks that read a header themselves (promised length, tag
// bounds). Not thread-safe; owns its stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quelo::cli {

class FileBytes {
 public:
  explicit FileBytes(const std::string& path) : in_(path, std::ios::binary) {}
  // `size` bytes at `offset`; false past the end.
  bool Read(uint64_t offset, unsigned char* into, size_t size) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
    return in_.gcount() == static_cast<std::streamsize>(size);
  }
  // The same as a vector; empty past the end.
  std::vector<unsigned char> Read(uint64_t offset, uint64_t size) {
    std::vector<unsigned char> bytes(size);
    if (!Read(offset, bytes.data(), bytes.size())) bytes.clear();
    return bytes;
  }
  std::ifstream& Stream() { return in_; }

 private:
  std::ifstream in_;
};

// The unsigned integer of `bytes` bytes (at most 8) at p.
inline uint64_t LittleEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

inline uint64_t BigEndian(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace quelo::cli
