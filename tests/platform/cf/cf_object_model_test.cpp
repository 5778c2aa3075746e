/*
 * Pins down the rules that all the object kinds share: reference counting, constants, type ids and
 * equality, along with strings going in and out of C buffers. Created objects start with one
 * reference and die with the last release, which the live object count makes visible. Constants
 * stand outside that scheme and may be released any number of times. String conversion fails as a
 * whole, by null or false, when the bytes, the encoding or the buffer size do not fit.
 */
#include <gtest/gtest.h>

#include "platform/cf/cf_live_objects.h"
#include "platform/core_foundation.h"

namespace {

// Declared at namespace scope: a constant string must be usable in statics.
const CFStringRef kStaticName = CFSTR("Intensity");

TEST(CFObjectModel, RetainAndReleaseCountReferencesAndFreeAtZero) {
  const CFIndex before = quelo::cf::LiveObjectCount();
  CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, "abc", kCFStringEncodingUTF8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before + 1);
  EXPECT_EQ(CFGetRetainCount(s), 1);
  // CFRetain returns its argument, so it can be used inside an expression.
  EXPECT_EQ(CFRetain(s), s);
  EXPECT_EQ(CFGetRetainCount(s), 2);
  CFRelease(s);
  // The first release only takes the count from 2 to 1; the object is still alive.
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before + 1);
  CFRelease(s);
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before);
}

TEST(CFObjectModel, ConstantsIgnoreRetainAndReleaseAndAreShared) {
  const CFIndex before = quelo::cf::LiveObjectCount();
  CFStringRef again = CFSTR("Intensity");
  EXPECT_EQ(again, kStaticName);
  // Three releases with no retain would destroy a counted object; the constant must still be
  // readable below.
  for (int i = 0; i < 3; ++i) CFRelease(kStaticName);
  CFRetain(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFBooleanTrue);
  // Compares two constants with each other, so no particular count is demanded, only that the
  // unbalanced calls left no trace.
  EXPECT_EQ(CFGetRetainCount(kStaticName), CFGetRetainCount(kCFBooleanFalse));
  char buffer[16];
  ASSERT_TRUE(CFStringGetCString(kStaticName, buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "Intensity");
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(quelo::cf::LiveObjectCount(), before);
}

TEST(CFObjectModel, TypeIdsAreDistinctPerKind) {
  SInt32 zero = 0;
  CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &zero);
  CFDataRef data = CFDataCreate(nullptr, nullptr, 0);
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFDateRef date = CFDateCreate(nullptr, 0.0);

  // Both lists must keep the same order of kinds, since they are compared index by index.
  const CFTypeID ids[] = {CFGetTypeID(CFSTR("x")), CFGetTypeID(number), CFGetTypeID(data),
                          CFGetTypeID(dict),       CFGetTypeID(array),  CFGetTypeID(kCFBooleanTrue),
                          CFGetTypeID(date)};
  const CFTypeID expected[] = {CFStringGetTypeID(),     CFNumberGetTypeID(), CFDataGetTypeID(),
                               CFDictionaryGetTypeID(), CFArrayGetTypeID(),  CFBooleanGetTypeID(),
                               CFDateGetTypeID()};
  for (size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(ids[i], expected[i]) << i;
    // j stays below i, so each pair is compared once: 21 pairs for 7 kinds.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  }
  // The string and the boolean are constants and need no release.
  for (CFTypeRef object :
       {CFTypeRef(number), CFTypeRef(data), CFTypeRef(dict), CFTypeRef(array), CFTypeRef(date)})
    CFRelease(object);
}

TEST(CFStrings, CopyOutNeedsRoomForTheTerminatorAndAValidEncoding) {
  // Seven bytes for five characters, as two of them take two bytes each. The literal is split
  // before the e because a hex escape would otherwise take it in as another digit.
  CFStringRef text = CFStringCreateWithCString(nullptr,
                                               "Gr\xC3\xBC\xC3\x9F"
                                               "e",
                                               kCFStringEncodingUTF8);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(CFStringGetLength(text), 5);
  char buffer[32];
  EXPECT_FALSE(CFStringGetCString(text, buffer, 7, kCFStringEncodingUTF8));  // 7 bytes + zero needed
  EXPECT_TRUE(CFStringGetCString(text, buffer, 8, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer,
               "Gr\xC3\xBC\xC3\x9F"
               "e");
  // The buffer is large enough here; it fails because two characters have no ASCII form.
  EXPECT_FALSE(CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingASCII));
  CFRelease(text);

  // A lead byte without its continuation byte is not valid UTF-8.
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3", kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringCreateWithCString(nullptr, "\xC3\xBC", kCFStringEncodingASCII), nullptr);
  EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
}

TEST(CFStrings, EqualByContentNotIdentity) {
  CFStringRef a = CFStringCreateWithCString(nullptr, "Untitled", kCFStringEncodingUTF8);
  // The encoding describes only the bytes passed in; it plays no part in equality afterwards.
  CFStringRef b = CFStringCreateWithCString(nullptr, "Untitled", kCFStringEncodingASCII);
  EXPECT_NE(a, b);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_TRUE(CFEqual(a, CFSTR("Untitled")));
  EXPECT_FALSE(CFEqual(a, CFSTR("untitled")));
  EXPECT_FALSE(CFEqual(a, nullptr));
  CFRelease(a);
  CFRelease(b);
}

}  // namespace
