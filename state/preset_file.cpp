/*
 * Turns preset files into CoreFoundation dictionaries and back, with libplist handling the file
 * format. Reading loads the file whole, screens a binary list for zero characters, lets libplist
 * build its node tree and converts that recursively through PlistToCF; writing converts the other
 * way through CFToPlist and saves XML. Both conversions carry a path such as /a/b[2] for messages
 * and a depth that bounds the recursion. When a nested value fails, null travels up the calls with
 * the message already set, and owning holders free the half-built trees.
 */
#include "state/preset_file.h"

#include <plist/plist.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/cf/cf_owned.h"
#include "state/binary_plist_strings.h"

namespace quelo {
namespace {

// Presets are a few hundred bytes; anything far larger is not one, and the
// parser takes a 32-bit length.
constexpr std::uintmax_t kMaxPresetBytes = 16 * 1024 * 1024;
// Deeper nesting than any preset has; keeps the recursion bounded.
constexpr int kMaxDepth = 64;

// plist_free frees a node together with its children, so only the root of a tree may be owned this
// way. A node that has been added to a parent must not have an owner of its own.
struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistOwned = std::unique_ptr<void, PlistDeleter>;

PresetFileStatus Failure(PresetFileError error, std::string message) { return {error, std::move(message)}; }

// A key as messages show it: as it is, but control characters, and every
// byte of a key that is not UTF-8 text beyond printable ASCII, as \xNN.
std::string ShownKey(const std::string& key, bool utf8) {
  std::string shown;
  for (const char c : key) {
    const auto byte = static_cast<unsigned char>(c);
    // A line feed in a key is shown as \x0a: the high half of the byte gives 0, the low half gives
    // a. Bytes from 0x80 up stay as they are in a UTF-8 key, since there they are parts of
    // readable characters.
    if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80)) {
      static const char kHex[] = "0123456789abcdef";
      shown += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      shown += c;
    }
  }
  return shown;
}

// Convert asks for a name only after its own cases are exhausted, so the kinds it can convert are
// not listed here.
const char* KindName(plist_type type) {
  switch (type) {
    case PLIST_UID:
      return "uid";
    case PLIST_KEY:
      return "key";
    case PLIST_NONE:
      return "none";
    default:
      return "unknown";
  }
}

// Converts one property-list node into a new stand-in object; the caller
// owns the result. On failure returns null and fills `status`.
class PlistToCF {
 public:
  // Keeps a reference, so the origin string must outlive the converter.
  explicit PlistToCF(const std::string& origin) : origin_(origin) {}

  CFTypeRef Convert(plist_t node, const std::string& where, int depth) {
    // The root has depth 0, so a value 64 levels below it still converts and one at 65 is refused.
    if (depth > kMaxDepth) return Fail(where, "nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    switch (plist_get_node_type(node)) {
      case PLIST_DICT:
        return ConvertDictionary(node, where, depth);
      case PLIST_ARRAY:
        return ConvertArray(node, where, depth);
      case PLIST_STRING:
        return ConvertString(node, where);
      case PLIST_UINT:
        return ConvertInteger(node);
      case PLIST_REAL:
        return ConvertReal(node);
      case PLIST_DATA:
        return ConvertData(node);
      case PLIST_BOOLEAN:
        return ConvertBoolean(node);
      case PLIST_DATE:
        return ConvertDate(node);
      default:
        return Fail(where, std::string("property-list kind '") + KindName(plist_get_node_type(node)) +
                               "' has no counterpart");
    }
  }

  // Filled by Fail; meaningful only after Convert has returned null.
  PresetFileStatus status;

 private:
  CFTypeRef Fail(const std::string& where, const std::string& what) {
    status = Failure(PresetFileError::kUnsupportedKind, origin_ + ": at " + where + ": " + what);
    return nullptr;
  }

  CFTypeRef ConvertDictionary(plist_t node, const std::string& where, int depth) {
    // Owned from the start, so the early returns below release the dictionary along with the
    // entries added so far.
    cf::Owned<CFMutableDictionaryRef> dictionary(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    // libplist allocates the iterator with malloc and leaves freeing it to the caller.
    std::unique_ptr<void, decltype(&std::free)> iterOwner(iter, &std::free);
    for (;;) {
      char* rawKey = nullptr;
      plist_t value = nullptr;
      plist_dict_next_item(node, iter, &rawKey, &value);
      // A null value marks the end of the dictionary. The value belongs to the node and is not
      // freed here, but the key is a copy that has to be freed in each round.
      if (value == nullptr) {
        std::free(rawKey);
        break;
      }
      std::string key(rawKey ? rawKey : "");
      std::free(rawKey);
      cf::Owned<CFStringRef> cfKey(
          CFStringCreateWithCString(kCFAllocatorDefault, key.c_str(), kCFStringEncodingUTF8));
      // The key is converted before the path is built because ShownKey needs to know whether it
      // was UTF-8.
      const std::string path = where + "/" + ShownKey(key, cfKey.get() != nullptr);
      if (!cfKey) return Fail(path, "key is not UTF-8 text");
      cf::Owned<CFTypeRef> cfValue(Convert(value, path, depth + 1));
      // The nested call has already filled status with the deeper path, so nothing is added here.
      if (!cfValue) return nullptr;
      // The dictionary retains both key and value, so the two holders can drop their own
      // references at the end of the round.
      CFDictionarySetValue(dictionary.get(), cfKey.get(), cfValue.get());
    }
    return dictionary.release();
  }

  CFTypeRef ConvertArray(plist_t node, const std::string& where, int depth) {
    cf::Owned<CFMutableArrayRef> array(CFArrayCreateMutable(kCFAllocatorDefault, 0, &kCFTypeArrayCallBacks));
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
      // Array items extend the path by their index, so the third item of /list is reported as
      // /list[2]. The node that libplist returns stays part of the array's tree.
      cf::Owned<CFTypeRef> item(
          Convert(plist_array_get_item(node, i), where + "[" + std::to_string(i) + "]", depth + 1));
      if (!item) return nullptr;
      CFArrayAppendValue(array.get(), item.get());
    }
    return array.release();
  }

  CFTypeRef ConvertString(plist_t node, const std::string& where) {
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // Built with the explicit length so that a zero character inside the text survives for the
    // next test to find.
    const std::string value(text ? text : "", text ? length : 0);
    // The C-string call below stops at the first zero and would silently shorten such a text.
    if (value.find('\0') != std::string::npos) return Fail(where, "string holds a zero character");
    CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, value.c_str(), kCFStringEncodingUTF8);
    return string ? string : Fail(where, "string is not UTF-8 text");
  }

  static CFTypeRef ConvertInteger(plist_t node) {
    // The parser keeps integers as 64-bit two's complement, so a negative
    // value arrives as its unsigned image.
    uint64_t bits = 0;
    plist_get_uint_val(node, &bits);
    // For example, -5 arrives as 0xFFFFFFFFFFFFFFFB, and the cast reads the same bits as -5 again.
    const SInt64 value = static_cast<SInt64>(bits);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
  }

  static CFTypeRef ConvertReal(plist_t node) {
    double value = 0;
    plist_get_real_val(node, &value);
    return CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat64Type, &value);
  }

  static CFTypeRef ConvertData(plist_t node) {
    uint64_t length = 0;
    // Points into the node, which keeps ownership; CFDataCreate makes its own copy, so the result
    // does not depend on the tree's lifetime.
    const char* bytes = plist_get_data_ptr(node, &length);
    return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bytes),
                        static_cast<CFIndex>(length));
  }

  static CFTypeRef ConvertBoolean(plist_t node) {
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    // Handed out without a retain although callers release every converted value. This relies on
    // CFRelease leaving the two boolean constants alone.
    return value ? kCFBooleanTrue : kCFBooleanFalse;
  }

  static CFTypeRef ConvertDate(plist_t node) {
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // libplist and CoreFoundation count from the same epoch, so no shift is needed: 10 seconds and
    // 500000 microseconds give 10.5.
    return CFDateCreate(kCFAllocatorDefault, seconds + microseconds / 1e6);
  }

  const std::string& origin_;
};

std::string TextOf(CFStringRef string) {
  // Room for the worst case plus the zero: a single two-byte character has length 1, so 3 + 1 = 4
  // bytes are reserved and 3 are used.
  std::string text(static_cast<size_t>(
                       CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8)) +
                       1,
                   '\0');
  CFStringGetCString(string, text.data(), static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8);
  // Cuts off the unused zeros. If the copy was refused, the buffer starts with a zero and the
  // result is empty.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Builds the property-list tree of a stand-in object. On failure returns
// null and fills `problem` with where and what.
plist_t CFToPlist(CFTypeRef object, const std::string& where, int depth, std::string& problem);

plist_t DictionaryToPlist(CFDictionaryRef dictionary, const std::string& where, int depth,
                          std::string& problem) {
  const CFIndex count = CFDictionaryGetCount(dictionary);
  std::vector<const void*> keys(static_cast<size_t>(count));
  std::vector<const void*> values(static_cast<size_t>(count));
  // Fills both arrays in matching order. The pointers are borrowed from the dictionary and must
  // not be released here.
  CFDictionaryGetKeysAndValues(dictionary, keys.data(), values.data());
  PlistOwned node(plist_new_dict());
  for (CFIndex i = 0; i < count; ++i) {
    // Property-list dictionaries have text keys only, and the cast to CFStringRef below depends on
    // this test.
    if (keys[i] == nullptr || CFGetTypeID(keys[i]) != CFStringGetTypeID()) {
      problem = where + ": a key is not a string";
      return nullptr;
    }
    const std::string text = TextOf(static_cast<CFStringRef>(keys[i]));
    plist_t value = CFToPlist(values[i], where + "/" + text, depth + 1, problem);
    if (value == nullptr) return nullptr;
    // The parent takes over the value here, which is why it is held as a plain pointer and not
    // freed afterwards.
    plist_dict_set_item(node.get(), text.c_str(), value);
  }
  return node.release();
}

plist_t ArrayToPlist(CFArrayRef array, const std::string& where, int depth, std::string& problem) {
  PlistOwned node(plist_new_array());
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    plist_t item = CFToPlist(CFArrayGetValueAtIndex(array, i), where + "[" + std::to_string(i) + "]",
                             depth + 1, problem);
    if (item == nullptr) return nullptr;
    // As with dictionary entries, the array node now owns the item.
    plist_array_append_item(node.get(), item);
  }
  return node.release();
}

plist_t NumberToPlist(CFNumberRef number) {
  // Float kinds are fetched as double and integer kinds as signed 64-bit, so narrower numbers are
  // widened and their original width is not kept.
  if (CFNumberIsFloatType(number)) {
    double value = 0;
    CFNumberGetValue(number, kCFNumberFloat64Type, &value);
    return plist_new_real(value);
  }
  SInt64 value = 0;
  CFNumberGetValue(number, kCFNumberSInt64Type, &value);
  return plist_new_uint(static_cast<uint64_t>(value));
}

// XML dates carry whole seconds, a 32-bit count of them here; the time is
// rounded down to one, and a date beyond that count has no form.
plist_t DateToPlist(CFDateRef date, const std::string& where, std::string& problem) {
  // floor goes down for negative times too: 10.75 becomes 10 and -0.5 becomes -1, where a plain
  // cast would give 0.
  const double seconds = std::floor(CFDateGetAbsoluteTime(date));
  // Written as a negated range so that NaN, for which both comparisons are false, is refused as
  // well.
  if (!(seconds >= INT32_MIN && seconds <= INT32_MAX)) {
    problem = where + ": date outside the range a preset file holds";
    return nullptr;
  }
  return plist_new_date(static_cast<int32_t>(seconds), 0);
}

plist_t CFToPlist(CFTypeRef object, const std::string& where, int depth, std::string& problem) {
  // The same limit and the same starting depth as in PlistToCF, so nothing written here is too
  // deep to be read back.
  if (depth > kMaxDepth) {
    problem = where + ": nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    return nullptr;
  }
  // CFGetTypeID answers 0 for null, so the type can be fetched ahead of the null test.
  const CFTypeID type = CFGetTypeID(object);
  if (object == nullptr) {
    problem = where + ": null value";
  } else if (type == CFDictionaryGetTypeID()) {
    return DictionaryToPlist(static_cast<CFDictionaryRef>(object), where, depth, problem);
  } else if (type == CFArrayGetTypeID()) {
    return ArrayToPlist(static_cast<CFArrayRef>(object), where, depth, problem);
  } else if (type == CFStringGetTypeID()) {
    return plist_new_string(TextOf(static_cast<CFStringRef>(object)).c_str());
  } else if (type == CFNumberGetTypeID()) {
    return NumberToPlist(static_cast<CFNumberRef>(object));
  } else if (type == CFDataGetTypeID()) {
    // The byte pointer is borrowed from the data object; plist_new_data copies what it points to.
    auto data = static_cast<CFDataRef>(object);
    return plist_new_data(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                          static_cast<uint64_t>(CFDataGetLength(data)));
  } else if (type == CFBooleanGetTypeID()) {
    return plist_new_bool(CFBooleanGetValue(static_cast<CFBooleanRef>(object)));
  } else if (type == CFDateGetTypeID()) {
    return DateToPlist(static_cast<CFDateRef>(object), where, problem);
  } else {
    problem = where + ": object of type id " + std::to_string(type) + " has no property-list kind";
  }
  return nullptr;
}

}  // namespace

// On success the caller owns the dictionary and must release it; on failure the output stays null.
// The origin only serves as the prefix of messages.
PresetFileStatus ParsePresetBytes(const std::string& bytes, const std::string& origin,
                                  CFDictionaryRef* outDictionary) {
  *outDictionary = nullptr;
  // Comes before the parser call, where the size is cast to 32 bits and a larger one would be cut.
  if (bytes.size() > kMaxPresetBytes) {
    return Failure(PresetFileError::kUnreadable, origin + ": too large for a preset");
  }
  // Only the binary form is screened; other input goes straight to the parser. Input shorter than
  // 8 bytes simply compares unequal.
  if (bytes.compare(0, 8, "bplist00") == 0) {
    switch (ScanBinaryPlistStrings(bytes)) {
      case BinaryPlistStrings::kClean:
        break;
      case BinaryPlistStrings::kZeroCharacter:
        return Failure(PresetFileError::kUnsupportedKind, origin + ": a string holds a zero character");
      case BinaryPlistStrings::kMalformed:
        return Failure(PresetFileError::kNotAPropertyList, origin + ": not a property list");
    }
  }
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  // Frees the node tree on every return below. The converted dictionary holds its own objects and
  // does not need the tree.
  PlistOwned rootOwner(root);
  if (root == nullptr) return Failure(PresetFileError::kNotAPropertyList, origin + ": not a property list");
  // Convert would accept an array or a bare string as root too, so this test is what makes the
  // final cast to CFDictionaryRef valid.
  if (plist_get_node_type(root) != PLIST_DICT) {
    return Failure(PresetFileError::kNotADictionary, origin + ": the property list is not a dictionary");
  }
  PlistToCF converter(origin);
  CFTypeRef dictionary = converter.Convert(root, "", 0);
  if (dictionary == nullptr) return converter.status;
  *outDictionary = static_cast<CFDictionaryRef>(dictionary);
  return {};
}

PresetFileStatus ReadPresetFile(const std::string& path, CFDictionaryRef* outDictionary) {
  *outDictionary = nullptr;
  std::error_code error;
  const auto fileStatus = std::filesystem::status(path, error);
  // Tested before error, because a missing path may set error as well and would then be reported
  // as unreadable.
  if (fileStatus.type() == std::filesystem::file_type::not_found) {
    return Failure(PresetFileError::kMissing, path + ": no such preset file");
  }
  if (error) return Failure(PresetFileError::kUnreadable, path + ": cannot read: " + error.message());
  // Directories, pipes and devices stop here, before an open or read that could block or never
  // end. Links are followed, so a link to a regular file is accepted.
  if (!std::filesystem::is_regular_file(fileStatus)) {
    return Failure(PresetFileError::kUnreadable, path + ": cannot read: not a regular file");
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A failed file_size returns the largest possible value, so error has to be tested first or the
  // failure would be reported as too large. ParsePresetBytes checks the size again on the bytes
  // actually read.
  if (!error && size > kMaxPresetBytes)
    return Failure(PresetFileError::kUnreadable, path + ": too large for a preset");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Failure(PresetFileError::kUnreadable, path + ": cannot read: " + std::strerror(errno));
  // These iterators take raw bytes without skipping white space, which binary lists need. The
  // extra parentheses keep the line from being read as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Failure(PresetFileError::kUnreadable, path + ": cannot read: " + std::strerror(errno));
  return ParsePresetBytes(bytes, path, outDictionary);
}

PresetFileStatus WritePresetFile(const std::string& path, CFDictionaryRef dictionary) {
  if (dictionary == nullptr || CFGetTypeID(dictionary) != CFDictionaryGetTypeID()) {
    return Failure(PresetFileError::kNotADictionary, path + ": only a dictionary can be written as a preset");
  }
  std::string problem;
  // The conversion and the encoding come before the file is opened, since opening truncates it: a
  // dictionary that cannot be converted leaves an existing preset untouched.
  PlistOwned root(CFToPlist(dictionary, "", 0, problem));
  if (!root) return Failure(PresetFileError::kUnsupportedKind, path + ": at " + problem);
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  // The text was allocated by libplist and has to go back through its matching free function.
  std::unique_ptr<char, decltype(&plist_to_xml_free)> xmlOwner(xml, &plist_to_xml_free);
  if (xml == nullptr)
    return Failure(PresetFileError::kNotWritable, path + ": the property list could not be encoded");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(xml, length);
  // Pushes buffered bytes out now, so that a failure such as a full disk shows in the test below;
  // the stream's destructor would not report it.
  if (out) out.flush();
  if (!out) return Failure(PresetFileError::kNotWritable, path + ": cannot write: " + std::strerror(errno));
  return {};
}

}  // namespace quelo
