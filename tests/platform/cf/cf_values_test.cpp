/*
 * Checks the objects that wrap plain values: numbers, byte data and dates. Numbers keep the kind
 * they were created with, convert to another on reading and report whether the result is exact,
 * yet compare by value whatever their kind. Data objects own a copy of their bytes, so later
 * changes to the source do not reach them. Equality depends on the value held, never on which
 * object holds it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/core_foundation.h"

namespace {

TEST(CFNumbers, RoundTripTheirOwnKind) {
  const SInt32 i32 = -123456;
  // Minus 2^40 does not fit 32 bits, so storing it in the narrower kind would show.
  const SInt64 i64 = -(SInt64(1) << 40);
  const Float32 f32 = 0.1f;
  const Float64 f64 = 0.1;
  CFNumberRef n32 = CFNumberCreate(nullptr, kCFNumberSInt32Type, &i32);
  CFNumberRef n64 = CFNumberCreate(nullptr, kCFNumberSInt64Type, &i64);
  CFNumberRef nf = CFNumberCreate(nullptr, kCFNumberFloat32Type, &f32);
  CFNumberRef nd = CFNumberCreate(nullptr, kCFNumberFloat64Type, &f64);
  SInt32 o32 = 0;
  SInt64 o64 = 0;
  Float32 of = 0;
  Float64 od = 0;
  EXPECT_TRUE(CFNumberGetValue(n32, kCFNumberSInt32Type, &o32));
  EXPECT_TRUE(CFNumberGetValue(n64, kCFNumberSInt64Type, &o64));
  EXPECT_TRUE(CFNumberGetValue(nf, kCFNumberFloat32Type, &of));
  EXPECT_TRUE(CFNumberGetValue(nd, kCFNumberFloat64Type, &od));
  EXPECT_EQ(o32, i32);
  EXPECT_EQ(o64, i64);
  // Compares the bits, so even a change that still compares equal as a float would fail.
  EXPECT_EQ(std::memcmp(&of, &f32, 4), 0);
  EXPECT_EQ(od, f64);
  EXPECT_EQ(CFNumberGetType(n32), kCFNumberSInt32Type);
  EXPECT_EQ(CFNumberGetType(nd), kCFNumberFloat64Type);
  EXPECT_FALSE(CFNumberIsFloatType(n64));
  EXPECT_TRUE(CFNumberIsFloatType(nf));
  for (CFNumberRef n : {n32, n64, nf, nd}) CFRelease(n);
}

// Conversions between kinds write the converted value and report whether it
// was exact.
TEST(CFNumbers, ConvertBetweenKindsAndReportLoss) {
  struct Case {
    const char* what;
    // A double holds each of the sources exactly, the largest being 2^32 + 1, so one field serves
    // both kinds.
    double source;
    bool sourceIsFloat;
    SInt32 expectedInt;
    bool intExact;
  };
  const Case cases[] = {
      {"whole float", 3.0, true, 3, true},
      {"fraction truncates toward zero", -2.75, true, -2, false},
      {"in-range integer", 70000, false, 70000, true},
      {"integer beyond 32 bits wraps", 4294967297.0, false, 1, false},
  };
  for (const Case& c : cases) {
    CFNumberRef n;
    if (c.sourceIsFloat) {
      n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &c.source);
    } else {
      const SInt64 v = static_cast<SInt64>(c.source);
      n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &v);
    }
    SInt32 out = 0;
    // The return value reports only exactness. The output is written either way: -2.75 gives -2
    // and false, and 2^32 + 1 keeps its low 32 bits, giving 1 and false.
    EXPECT_EQ(CFNumberGetValue(n, kCFNumberSInt32Type, &out) != 0, c.intExact) << c.what;
    EXPECT_EQ(out, c.expectedInt) << c.what;
    CFRelease(n);
  }

  const Float64 tenth = 0.1;
  CFNumberRef d = CFNumberCreate(nullptr, kCFNumberFloat64Type, &tenth);
  Float32 narrowed = 0;
  // Narrowing 0.1 rounds to the nearest float, so the call reports a loss although the rounded
  // value is delivered.
  EXPECT_FALSE(CFNumberGetValue(d, kCFNumberFloat32Type, &narrowed));
  EXPECT_EQ(narrowed, 0.1f);
  CFRelease(d);

  const SInt32 big = 16777217;  // 2^24 + 1 has no exact float
  CFNumberRef i = CFNumberCreate(nullptr, kCFNumberSInt32Type, &big);
  EXPECT_FALSE(CFNumberGetValue(i, kCFNumberFloat32Type, &narrowed));
  Float64 wide = 0;
  // A double has 53 significant bits, so every 32-bit integer converts exactly.
  EXPECT_TRUE(CFNumberGetValue(i, kCFNumberFloat64Type, &wide));
  EXPECT_EQ(wide, 16777217.0);
  CFRelease(i);
}

TEST(CFNumbers, EqualByValueAcrossKinds) {
  const SInt32 two = 2;
  const Float32 twoF = 2.0f;
  const Float32 half = 0.5f;
  CFNumberRef a = CFNumberCreate(nullptr, kCFNumberSInt32Type, &two);
  CFNumberRef b = CFNumberCreate(nullptr, kCFNumberFloat32Type, &twoF);
  CFNumberRef c = CFNumberCreate(nullptr, kCFNumberFloat32Type, &half);
  EXPECT_TRUE(CFEqual(a, b));
  EXPECT_FALSE(CFEqual(a, c));
  // A type code that is not known yields null, so there is nothing to release.
  EXPECT_EQ(CFNumberCreate(nullptr, 99, &two), nullptr);
  for (CFNumberRef n : {a, b, c}) CFRelease(n);
}

TEST(CFData, AppendGrowsAndCreateCopies) {
  UInt8 bytes[] = {1, 2, 3};
  CFDataRef copy = CFDataCreate(nullptr, bytes, 3);
  // Changing the source after creation shows whether the object took a copy; it must still hold 1.
  bytes[0] = 9;
  EXPECT_EQ(CFDataGetLength(copy), 3);
  EXPECT_EQ(CFDataGetBytePtr(copy)[0], 1);

  CFMutableDataRef grown = CFDataCreateMutable(nullptr, 0);
  EXPECT_EQ(CFDataGetLength(grown), 0);
  // bytes now starts with 9, so the two appends build 9, 2, 3 against 1, 2, 3 in copy.
  CFDataAppendBytes(grown, bytes, 2);
  CFDataAppendBytes(grown, bytes + 2, 1);
  EXPECT_EQ(CFDataGetLength(grown), 3);
  UInt8 out[3];
  CFDataGetBytes(grown, CFRangeMake(0, 3), out);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(out[2], 3);
  EXPECT_FALSE(CFEqual(copy, grown));
  // Writing through the pointer changes the object itself, which makes the contents equal. That
  // one object is mutable and the other not does not matter.
  CFDataGetMutableBytePtr(grown)[0] = 1;
  EXPECT_TRUE(CFEqual(copy, grown));
  CFRelease(copy);
  CFRelease(grown);
}

TEST(CFDates, HoldTheirTime) {
  CFDateRef a = CFDateCreate(nullptr, 1234.5);
  CFDateRef b = CFDateCreate(nullptr, 1234.5);
  // 1234.5 is exact in binary, so comparing with == is sound.
  EXPECT_EQ(CFDateGetAbsoluteTime(a), 1234.5);
  EXPECT_TRUE(CFEqual(a, b));
  CFRelease(a);
  CFRelease(b);
}

}  // namespace
