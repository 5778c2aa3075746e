/*
 * Checks who owns what in dictionaries and arrays, and how they compare their contents. Retain
 * counts show each reference a container takes or gives back, and the live object count, read
 * before and after, shows that nothing is left over. With the CFType callbacks a container retains
 * its entries and matches them by content; with null callbacks it holds bare pointers. Every test
 * therefore has to release what it created itself, whatever the container does.
 */
#include <gtest/gtest.h>

#include "platform/cf/cf_live_objects.h"
#include "platform/core_foundation.h"

namespace {

// The caller owns the one reference returned and must release it, unlike a CFSTR constant.
CFStringRef MakeString(const char* text) {
  return CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8);
}

// These callbacks make the dictionary retain and release keys and values and compare them by
// content. Capacity 0 sets no limit.
CFMutableDictionaryRef MakeDictionary() {
  return CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                   &kCFTypeDictionaryValueCallBacks);
}

TEST(CFDictionaries, RetainKeysAndValuesUntilReplacedOrFreed) {
  const CFIndex before = quelo::cf::LiveObjectCount();
  CFMutableDictionaryRef dict = MakeDictionary();
  CFStringRef key = MakeString("name");
  CFStringRef first = MakeString("first");
  CFStringRef second = MakeString("second");

  CFDictionarySetValue(dict, key, first);
  // One reference is ours and one the dictionary's.
  EXPECT_EQ(CFGetRetainCount(key), 2);
  EXPECT_EQ(CFGetRetainCount(first), 2);
  CFDictionarySetValue(dict, key, second);  // replaces: old value released
  EXPECT_EQ(CFGetRetainCount(first), 1);
  EXPECT_EQ(CFGetRetainCount(second), 2);
  // Still 2: replacing the value does not retain the key a second time.
  EXPECT_EQ(CFGetRetainCount(key), 2);
  // From here the dictionary is the sole owner of key and second, while first, already replaced,
  // is freed at once.
  CFRelease(key);
  CFRelease(first);
  CFRelease(second);
  EXPECT_EQ(CFDictionaryGetCount(dict), 1);

  CFRelease(dict);
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before);
}

TEST(CFDictionaries, StringKeysMatchByContent) {
  CFMutableDictionaryRef dict = MakeDictionary();
  CFStringRef created = MakeString("version");
  const SInt32 zero = 0;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero);
  CFDictionarySetValue(dict, created, number);
  CFDictionarySetValue(dict, CFSTR("version"), number);  // same key, not a second entry

  EXPECT_EQ(CFDictionaryGetCount(dict), 1);
  EXPECT_TRUE(CFDictionaryContainsKey(dict, CFSTR("version")));
  EXPECT_FALSE(CFDictionaryContainsKey(dict, CFSTR("part")));
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("version")), number);
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("missing")), nullptr);

  const void* found = nullptr;
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict, created, &found));
  EXPECT_EQ(found, number);
  // Preset to a non-null value, so that a failed lookup that cleared the result would be noticed.
  found = number;
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict, CFSTR("missing"), &found));
  EXPECT_EQ(found, number);  // untouched when absent
  // With a null result pointer the call is a plain presence test.
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict, created, nullptr));

  CFDictionaryRemoveValue(dict, CFSTR("version"));
  EXPECT_EQ(CFDictionaryGetCount(dict), 0);
  // Removal dropped the dictionary's reference, leaving only ours.
  EXPECT_EQ(CFGetRetainCount(number), 1);
  for (CFTypeRef object : {CFTypeRef(dict), CFTypeRef(created), CFTypeRef(number)}) CFRelease(object);
}

TEST(CFDictionaries, ListKeysAndValuesInInsertionOrder) {
  CFMutableDictionaryRef dict = MakeDictionary();
  // Inserted as 3 then 0, so an implementation that sorted its keys would fail below.
  CFDictionarySetValue(dict, CFSTR("3"), CFSTR("c"));
  CFDictionarySetValue(dict, CFSTR("0"), CFSTR("a"));
  const void* keys[2] = {};
  const void* values[2] = {};
  CFDictionaryGetKeysAndValues(dict, keys, values);
  // Comparing pointers works because equal CFSTR texts give the same object.
  EXPECT_EQ(keys[0], CFSTR("3"));
  EXPECT_EQ(values[1], CFSTR("a"));
  const void* keysOnly[2] = {};
  // Passing null for one of the arrays skips it.
  CFDictionaryGetKeysAndValues(dict, keysOnly, nullptr);
  EXPECT_EQ(keysOnly[1], CFSTR("0"));
  CFRelease(dict);
}

TEST(CFDictionaries, CompareDeeplyAndCopyWithTheSamePolicy) {
  const CFIndex before = quelo::cf::LiveObjectCount();
  CFMutableDictionaryRef inner = MakeDictionary();
  CFDictionarySetValue(inner, CFSTR("3"), CFSTR("Left"));
  CFMutableDictionaryRef outer = MakeDictionary();
  CFDictionarySetValue(outer, CFSTR("1"), inner);

  // The copy is shallow: it shares inner and retains it, and does not duplicate it.
  CFMutableDictionaryRef copy = CFDictionaryCreateMutableCopy(nullptr, 0, outer);
  EXPECT_TRUE(CFEqual(outer, copy));
  EXPECT_EQ(CFGetRetainCount(inner), 3);  // held by us, outer and the copy
  // Adding to the copy must leave outer as it was, so the two now differ by one entry.
  CFDictionarySetValue(copy, CFSTR("extra"), kCFBooleanTrue);
  EXPECT_FALSE(CFEqual(outer, copy));

  // Rebuilds the same content from separate objects, including a second "Left" string, so equality
  // can only come from comparing level by level: outer, then inner, then the text.
  CFMutableDictionaryRef other = MakeDictionary();
  CFStringRef leftCopy = MakeString("Left");
  const void* k[] = {CFSTR("3")};
  const void* v[] = {leftCopy};
  CFDictionaryRef innerCopy =
      CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(other, CFSTR("1"), innerCopy);
  EXPECT_TRUE(CFEqual(outer, other));

  for (CFTypeRef object : {CFTypeRef(inner), CFTypeRef(outer), CFTypeRef(copy), CFTypeRef(other),
                           CFTypeRef(leftCopy), CFTypeRef(innerCopy)})
    CFRelease(object);
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before);
}

TEST(CFDictionaries, NullCallbacksHoldPlainPointersByIdentity) {
  // Same text in two distinct objects, which tells identity and content matching apart.
  CFStringRef a = MakeString("k");
  CFStringRef b = MakeString("k");
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  CFDictionarySetValue(dict, a, b);
  // Still 1: without callbacks the dictionary takes no reference, so a and b must stay alive for
  // as long as it uses them.
  EXPECT_EQ(CFGetRetainCount(a), 1);
  EXPECT_FALSE(CFDictionaryContainsKey(dict, b));
  EXPECT_TRUE(CFDictionaryContainsKey(dict, a));
  CFRelease(dict);
  CFRelease(a);
  CFRelease(b);
}

TEST(CFArrays, RetainValuesInOrderAndReleaseThemWithTheArray) {
  const CFIndex before = quelo::cf::LiveObjectCount();
  CFStringRef value = MakeString("x");
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, value);
  CFArrayAppendValue(array, kCFBooleanFalse);
  EXPECT_EQ(CFGetRetainCount(value), 2);
  EXPECT_EQ(CFArrayGetCount(array), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 0), value);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 1), kCFBooleanFalse);
  // One past the end gives null here, where the valid indexes are 0 and 1.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), nullptr);

  // The constant "x" is a different object from value, so the arrays are equal by content.
  const void* values[] = {CFSTR("x"), kCFBooleanFalse};
  CFArrayRef same = CFArrayCreate(nullptr, values, 2, &kCFTypeArrayCallBacks);
  EXPECT_TRUE(CFEqual(array, same));
  CFRelease(same);
  // The array still holds its own reference, so the string is freed only with the array, on the
  // next line.
  CFRelease(value);
  CFRelease(array);
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before);
}

}  // namespace
