/*
 * Implements immutable strings as reference-counted objects around UTF-8 text. Created strings are
 * checked against their encoding first and belong to the caller; constant strings come from a
 * process-wide table without that check. The length is not stored: it is worked out by walking the
 * bytes, and the same walk serves as the UTF-8 validity test.
 */
#include "platform/cf/cf_string.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/cf/cf_object.h"

struct CFStringObject : quelo::cf::Object {
  CFStringObject(std::string value, bool constant)
      : Object(quelo::cf::kStringTypeID, constant), text(std::move(value)) {}

  bool EqualsSameType(const Object& other) const override {
    return text == static_cast<const CFStringObject&>(other).text;
  }

  const std::string text;
};

namespace {

// Length of the UTF-8 sequence starting with `lead`, or 0 if it cannot lead.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms of ASCII, and 0x80 to 0xBF are continuation
  // bytes, so none of them can lead.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Counts UTF-16 units; -1 when the text is not well-formed UTF-8.
CFIndex Utf16Length(const std::string& text) {
  CFIndex units = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = SequenceLength(lead);
    // The size test keeps the reads below inside the text when its last sequence is cut short.
    if (length == 0 || i + length > text.size()) return -1;
    for (int k = 1; k < length; ++k) {
      if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return -1;
    }
    const unsigned char second = length > 1 ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (lead == 0xE0 && second < 0xA0) return -1;   // overlong
    if (lead == 0xED && second >= 0xA0) return -1;  // surrogate
    if (lead == 0xF0 && second < 0x90) return -1;   // overlong
    if (lead == 0xF4 && second >= 0x90) return -1;  // beyond U+10FFFF
    // Four-byte sequences lie above U+FFFF and take a surrogate pair in UTF-16: one ASCII letter
    // plus one such character is 5 bytes but 3 units.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool IsValid(const std::string& text, CFStringEncoding encoding) {
  if (encoding == kCFStringEncodingASCII) return IsAscii(text);
  if (encoding == kCFStringEncodingUTF8) return Utf16Length(text) >= 0;
  return false;
}

}  // namespace

CFTypeID CFStringGetTypeID() { return quelo::cf::kStringTypeID; }

CFStringRef CFStringMakeConstantString(const char* cStr) {
  // Interned for the life of the process: constants are never freed.
  static std::mutex mutex;
  static auto* constants = new std::map<std::string, CFStringObject*, std::less<>>;
  // Lookup and insertion share one lock, or two threads asking for the same new text could end up
  // with different objects.
  std::lock_guard<std::mutex> lock(mutex);
  auto found = constants->find(cStr);
  if (found != constants->end()) return found->second;
  // Owned here until the table holds it, so a full table cannot leak it.
  std::unique_ptr<CFStringObject> string(new CFStringObject(cStr, true));
  constants->emplace(cStr, string.get());
  return string.release();
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* cStr, CFStringEncoding encoding) {
  if (cStr == nullptr) return nullptr;
  std::string text(cStr);
  if (!IsValid(text, encoding)) return nullptr;
  return new CFStringObject(std::move(text), false);
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
  if (string == nullptr || buffer == nullptr || bufferSize <= 0) return false;
  const std::string& text = string->text;
  // A text of 5 bytes needs a bufferSize of at least 6, because of the terminating zero.
  if (!IsValid(text, encoding) || static_cast<CFIndex>(text.size()) + 1 > bufferSize) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

CFIndex CFStringGetLength(CFStringRef string) {
  if (string == nullptr) return 0;
  return Utf16Length(string->text);
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  // The worst case is 3 bytes per unit. A 4-byte sequence counts as two units, so 6 bytes are
  // allowed for it.
  return encoding == kCFStringEncodingUTF8 ? length * 3 : length;
}
