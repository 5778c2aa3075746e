// The class-info property (0) through the host calls: what a save holds,
// what a restore applies and refuses, and that neither leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/state/state_host.h"
#include "tests/state/state_test_units.h"

namespace quelo::test {
namespace {

using Mutation = std::function<void(CFMutableDictionaryRef)>;

// Spelled out byte by byte, so the fresh-save test checks the stored byte order itself instead of
// comparing against the output of BlobOfWords, which other tests build their blobs with.
const UInt8 kFreshBlob[20] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0x3F, 0, 0, 0};

// A wrong type records a failure but does not stop the test, and value starts at zero so the
// result is defined even if nothing is written to it. The key the caller looked up must be
// present, because the type is read from the object itself.
SInt32 Int32Of(CFTypeRef number) {
  SInt32 value = 0;
  EXPECT_EQ(CFGetTypeID(number), CFNumberGetTypeID());
  CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt32Type, &value);
  return value;
}

// Replaces the value when the key is already there and adds it otherwise, so the same helper can
// spoil a saved field or plant an extra one. The dictionary retains the number, which is why the
// local owner may let go of it on return.
void SetInt(CFMutableDictionaryRef state, CFStringRef key, SInt32 value) {
  cf::Owned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
  CFDictionarySetValue(state, key, number.get());
}

// The temporary blob lives until the end of the statement, and by then the dictionary holds its
// own reference.
void SetBlob(CFMutableDictionaryRef state, const std::vector<UInt32>& words) {
  CFDictionarySetValue(state, CFSTR("data"), BlobOfWords(words).get());
}

// A capacity of 0 sets no limit. The CFType callbacks make the dictionary retain its contents and
// compare keys by value, so a lookup with another string object of equal text still succeeds.
cf::Owned<CFMutableDictionaryRef> NewDictionary() {
  return cf::Owned<CFMutableDictionaryRef>(CFDictionaryCreateMutable(
      nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Supplies edited copies of a save. EditedState takes a new save from the host for one edit, while
// Edited starts from a dictionary the caller already has, so a series of edits can share one
// unspoiled save.
class ClassInfoStateTest : public QueloStateTest {
 protected:
  // The unit's save with `mutate` applied, as a host might hand it back.
  cf::Owned<CFMutableDictionaryRef> EditedState(const Mutation& mutate) {
    cf::Owned<CFDictionaryRef> saved = host->Save();
    return Edited(saved.get(), mutate);
  }
  // The copy is shallow: adding, replacing or removing a top-level key leaves the source as it
  // was, but nested objects are shared between the two.
  static cf::Owned<CFMutableDictionaryRef> Edited(CFDictionaryRef state, const Mutation& mutate) {
    cf::Owned<CFMutableDictionaryRef> edited(CFDictionaryCreateMutableCopy(nullptr, 0, state));
    // A Mutation built from nullptr is empty, and calling it would throw std::bad_function_call.
    // Skipping it gives the plain copy that the first row of the restore table needs.
    if (mutate) mutate(edited.get());
    return edited;
  }
};

TEST_F(ClassInfoStateTest, FreshSaveHoldsIdentityBlobAndNameOnly) {
  const ComponentDescription registered = DescriptionOf(QueloComponent());
  cf::Owned<CFDictionaryRef> state = host->Save();
  ASSERT_TRUE(state);
  // Four identity numbers, the blob and the name. The exact count also proves that optional keys
  // such as element-name, render-quality and cpu-load are absent from a fresh save.
  EXPECT_EQ(CFDictionaryGetCount(state.get()), 6);
  EXPECT_EQ(Int32Of(CFDictionaryGetValue(state.get(), CFSTR("version"))), 0);
  // The component codes are unsigned 32-bit values while the save is read back as signed numbers,
  // so a code with its top bit set compares as negative on both sides.
  EXPECT_EQ(Int32Of(CFDictionaryGetValue(state.get(), CFSTR("type"))),
            static_cast<SInt32>(registered.componentType));
  EXPECT_EQ(Int32Of(CFDictionaryGetValue(state.get(), CFSTR("subtype"))),
            static_cast<SInt32>(registered.componentSubType));
  EXPECT_EQ(Int32Of(CFDictionaryGetValue(state.get(), CFSTR("manufacturer"))),
            static_cast<SInt32>(registered.componentManufacturer));

  auto blob = static_cast<CFDataRef>(CFDictionaryGetValue(state.get(), CFSTR("data")));
  ASSERT_EQ(CFGetTypeID(blob), CFDataGetTypeID());
  // Fatal on purpose: the memcmp below reads 20 bytes and must not run on a shorter blob.
  ASSERT_EQ(CFDataGetLength(blob), 20);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(blob), kFreshBlob, 20), 0);
  EXPECT_EQ(TextOf(static_cast<CFStringRef>(CFDictionaryGetValue(state.get(), CFSTR("name")))),
            "Untitled");
  EXPECT_TRUE(host->TakeNotifications().empty()) << "a save notifies nothing";
}

TEST_F(ClassInfoStateTest, SaveIsStableAndSurvivesARestoreIntoAnotherInstance) {
  // 0.8125 is 13/16, which a float holds exactly, so the comparison after the round trip needs no
  // tolerance.
  host->SetIntensity(0.8125f);
  ASSERT_EQ(host->SetPresentPreset(-3, CFSTR("Hall")), noErr);
  cf::Owned<CFDictionaryRef> first = host->Save();
  cf::Owned<CFDictionaryRef> second = host->Save();
  // Two saves are separate objects with equal contents, so a host may release one without touching
  // the other.
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(CFEqual(first.get(), second.get()));

  StateHost other(QueloComponent());
  ASSERT_EQ(other.Restore(first.get()), noErr);
  EXPECT_EQ(other.Intensity(), 0.8125f);
  cf::Owned<CFDictionaryRef> again = other.Save();
  // The preset number has no key in a save. Equality therefore holds even though a restored preset
  // carries the number -1 rather than the -3 set above.
  EXPECT_TRUE(CFEqual(first.get(), again.get()));
}

// Parameters of keyed elements travel too, in ascending id order, after
// the global record.
TEST_F(ClassInfoStateTest, KeyedOutputParametersAreSavedInIdOrder) {
  // Id 9 is set before id 2 so that the order in the blob can only come from sorting by id, not
  // from the order of the calls.
  ASSERT_EQ(AudioUnitSetParameter(host->Unit(), 9, kAudioUnitScope_Output, 0, -1.5f, 0), noErr);
  ASSERT_EQ(AudioUnitSetParameter(host->Unit(), 2, kAudioUnitScope_Output, 0, 4.0f, 0), noErr);
  cf::Owned<CFDictionaryRef> state = host->Save();
  // A record is scope, element, pair count, then id and value pairs. The first five words are
  // scope 0, element 0, one pair: id 0 = 0.5. The other seven are scope 2, element 0, two pairs:
  // id 2 = 4.0 and id 9 = -1.5.
  cf::Owned<CFDataRef> expected =
      BlobOfWords({0, 0, 1, 0, Bits(0.5f), 2, 0, 2, 2, Bits(4.0f), 9, Bits(-1.5f)});
  EXPECT_TRUE(CFEqual(CFDictionaryGetValue(state.get(), CFSTR("data")), expected.get()));

  StateHost other(QueloComponent());
  ASSERT_EQ(other.Restore(state.get()), noErr);
  AudioUnitParameterValue value = 0;
  ASSERT_EQ(AudioUnitGetParameter(other.Unit(), 9, kAudioUnitScope_Output, 0, &value), noErr);
  EXPECT_EQ(value, -1.5f);
}

// One row of the restore table: an edit to a fresh save, and what the unit must return and hold
// afterwards. Status and intensity are separate because a refused restore may already have changed
// the parameter.
struct RestoreCase {
  const char* what;
  Mutation mutate;
  OSStatus status;
  float intensity;         // after the restore; the unit holds 0.75 before
  const char* presetName;  // after; "Before" before
  // Also decides the expected preset number: -1 when true, since a restored preset gets that
  // number, and -5 when false, since the earlier preset stays.
  bool presetNotified;
};

// The restore rules in one table. Before each restore the unit holds
// Intensity 0.75 and the preset (-5, "Before"); the dictionary is a fresh
// save (Intensity 0.5, "Untitled") with the case's edit.
TEST_F(ClassInfoStateTest, RestoreAppliesOrRefusesAsTheTableSays) {
  // Differs from the 0.5 in the fresh save, so an applied value and an untouched one can be told
  // apart.
  const float kBefore = 0.75f;
  // The rows follow the order of the restore. A bad version, subtype or manufacturer refuses it
  // before anything changes, while the type is not compared. Then the blob is applied, and a
  // missing or mistyped one is skipped. The name comes last, with "Untitled" in place of a missing
  // or mistyped one, so an error inside the blob leaves the old preset but keeps the parameters
  // set up to that point.
  const std::vector<RestoreCase> cases = {
      {"a fresh save", nullptr, noErr, 0.5f, "Untitled", true},
      {"\"part\" present", [](auto d) { CFDictionarySetValue(d, CFSTR("part"), kCFBooleanTrue); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"version 1", [](auto d) { SetInt(d, CFSTR("version"), 1); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"no version", [](auto d) { CFDictionaryRemoveValue(d, CFSTR("version")); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"version not a number",
       [](auto d) { CFDictionarySetValue(d, CFSTR("version"), CFSTR("0")); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"other subtype", [](auto d) { SetInt(d, CFSTR("subtype"), 0x41424344); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"no subtype", [](auto d) { CFDictionaryRemoveValue(d, CFSTR("subtype")); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"other manufacturer", [](auto d) { SetInt(d, CFSTR("manufacturer"), 0x41424344); },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"manufacturer as data",
       [](auto d) {
         // Four bytes, as wide as the number they replace, are still refused: the value has to be
         // a CFNumber.
         CFDictionarySetValue(d, CFSTR("manufacturer"), BlobOfWords({0xC1626364u}).get());
       },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"other type", [](auto d) { SetInt(d, CFSTR("type"), 0x41424344); }, noErr, 0.5f, "Untitled",
       true},
      {"no data", [](auto d) { CFDictionaryRemoveValue(d, CFSTR("data")); }, noErr, kBefore,
       "Untitled", true},
      {"data not data", [](auto d) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("x")); }, noErr,
       kBefore, "Untitled", true},
      {"no name",
       [](auto d) {
         // 0.25 is neither the earlier 0.75 nor the saved 0.5, so it shows that the blob is
         // applied even when the name is missing.
         SetBlob(d, {0, 0, 1, 0, Bits(0.25f)});
         CFDictionaryRemoveValue(d, CFSTR("name"));
       },
       noErr, 0.25f, "Untitled", true},
      {"name not a string", [](auto d) { SetInt(d, CFSTR("name"), 7); }, noErr, 0.5f, "Untitled",
       true},
      {"a name", [](auto d) { CFDictionarySetValue(d, CFSTR("name"), CFSTR("Kept")); }, noErr, 0.5f,
       "Kept", true},
      {"empty blob", [](auto d) { SetBlob(d, {}); }, noErr, kBefore, "Untitled", true},
      {"2.0, unclamped",
       [](auto d) {
         // The stored value must arrive as it is, with no limiting on the way in.
         SetBlob(d, {0, 0, 1, 0, Bits(2.0f)});
       },
       noErr, 2.0f, "Untitled", true},
      {"id 1 after id 0",
       [](auto d) {
         // Two pairs in one record: id 0 = 0.25 is applied, then id 1 is refused. Nothing is
         // rolled back, so 0.25 stays while the preset remains "Before".
         SetBlob(d, {0, 0, 2, 0, Bits(0.25f), 1, Bits(0.5f)});
       },
       kAudioUnitErr_InvalidParameter, 0.25f, "Before", false},
      {"output element 5 stops the walk",
       [](auto d) {
         // Three records. The first sets 0.125, the second addresses element 5 of the output
         // scope, which has just one element, and that ends the walk without an error. The third
         // names scope 7, which would give kAudioUnitErr_InvalidScope as in the next row, so noErr
         // proves it is not reached.
         SetBlob(d, {0, 0, 1, 0, Bits(0.125f), 2, 5, 1, 0, Bits(1.0f), 7, 0, 1, 0, Bits(1.0f)});
       },
       noErr, 0.125f, "Untitled", true},
      {"scope 7",
       [](auto d) {
         // The first record is complete and applied before the second one's scope is refused,
         // hence 0.125 next to an error.
         SetBlob(d, {0, 0, 1, 0, Bits(0.125f), 7, 0, 1, 0, Bits(1.0f)});
       },
       kAudioUnitErr_InvalidScope, 0.125f, "Before", false},
      {"record cut short in its address",
       [](auto d) {
         // After one whole record a single word is left: a scope with no element. The walk notices
         // this only on reaching it, so 0.125 has already been set.
         SetBlob(d, {0, 0, 1, 0, Bits(0.125f), 0});
       },
       kAudioUnitErr_InvalidPropertyValue, 0.125f, "Before", false},
      {"record without its count",
       [](auto d) {
         // Scope and element are there but the count is not, so there is no pair to apply and 0.75
         // stays.
         SetBlob(d, {0, 0});
       },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"count runs past the end",
       [](auto d) {
         // A count of 2 needs four more words and there are two. The intensity stays 0.75 although
         // the first pair is whole, so the count must be checked against the remaining length
         // before any pair is applied.
         SetBlob(d, {0, 0, 2, 0, Bits(0.125f)});
       },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
      {"huge count",
       [](auto d) {
         // In 32-bit arithmetic 0xFFFFFFFF pairs of 8 bytes wrap to 0xFFFFFFF8, which is -8 when
         // signed and would pass as shorter than what remains. The length check must not multiply
         // that way.
         SetBlob(d, {0, 0, 0xFFFFFFFFu, 0, Bits(0.125f)});
       },
       kAudioUnitErr_InvalidPropertyValue, kBefore, "Before", false},
  };

  // Taken before the loop changes the host, so it still holds 0.5 and "Untitled". The rows edit
  // copies of it, and no edit carries over to the next row.
  cf::Owned<CFDictionaryRef> fresh = host->Save();
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    cf::Owned<CFMutableDictionaryRef> state = Edited(fresh.get(), c.mutate);
    // One host serves all rows, so its state is set again each time; otherwise the 2.0 of one row
    // would be the starting value of the next.
    host->SetIntensity(kBefore);
    ASSERT_EQ(host->SetPresentPreset(-5, CFSTR("Before")), noErr);
    // Discards whatever the setup calls queued, leaving just the notifications of the restore to
    // compare.
    host->TakeNotifications();

    EXPECT_EQ(host->Restore(state.get()), c.status);
    EXPECT_EQ(host->Intensity(), c.intensity);
    const StateHost::Preset preset = host->PresentPreset();
    EXPECT_EQ(preset.name, c.presetName);
    EXPECT_EQ(preset.number, c.presetNotified ? -1 : -5);
    // The intensity often changes in these restores too, yet the list has no entry for it: a host
    // learns of the new values through the preset notification alone.
    const std::vector<Notification> expected =
        c.presetNotified ? std::vector<Notification>{{kAudioUnitProperty_PresentPreset, 0, 0}}
                         : std::vector<Notification>{};
    EXPECT_EQ(host->TakeNotifications(), expected) << "only the present preset is notified";
  }
}

TEST_F(ClassInfoStateTest, RestoreRefusesWhatIsNotADictionary) {
  // An empty array is a valid property list, so it is refused for its kind and not for being
  // malformed.
  cf::Owned<CFMutableArrayRef> array(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (CFTypeRef argument :
       {CFTypeRef(nullptr), CFTypeRef(CFSTR("state")), CFTypeRef(array.get())}) {
    EXPECT_EQ(host->Restore(argument), kAudioUnitErr_InvalidPropertyValue);
  }
  EXPECT_EQ(host->PresentPreset().name, "Untitled");
  EXPECT_TRUE(host->TakeNotifications().empty());
}

TEST_F(ClassInfoStateTest, PropertyZeroChecksSizeScopeAndElement) {
  UInt32 size = 0;
  Boolean writable = false;
  EXPECT_EQ(AudioUnitGetPropertyInfo(host->Unit(), 0, kAudioUnitScope_Global, 0, &size, &writable),
            noErr);
  // The value exchanged is a reference to the dictionary, so the size is that of a pointer
  // whatever the save contains.
  EXPECT_EQ(size, sizeof(CFPropertyListRef));
  EXPECT_TRUE(writable);
  EXPECT_EQ(AudioUnitGetPropertyInfo(host->Unit(), 0, kAudioUnitScope_Input, 0, &size, &writable),
            kAudioUnitErr_InvalidScope);
  EXPECT_EQ(AudioUnitGetPropertyInfo(host->Unit(), 0, kAudioUnitScope_Global, 1, &size, &writable),
            kAudioUnitErr_InvalidElement);
  CFPropertyListRef state = nullptr;
  size = sizeof(state);
  EXPECT_EQ(AudioUnitGetProperty(host->Unit(), 0, kAudioUnitScope_Global, 1, &state, &size),
            kAudioUnitErr_InvalidElement);
  // A refused get must leave the caller's variable alone. The caller owns what a successful get
  // returns and would otherwise release something it was never given.
  EXPECT_EQ(state, nullptr);

  cf::Owned<CFDictionaryRef> saved = host->Save();
  CFTypeRef reference = saved.get();
  // Four bytes cannot hold a 64-bit reference, so the size has to be checked before the pointer is
  // read.
  EXPECT_EQ(AudioUnitSetProperty(host->Unit(), 0, kAudioUnitScope_Global, 0, &reference, 4),
            kAudioUnitErr_InvalidPropertyValue);
  EXPECT_EQ(AudioUnitSetProperty(host->Unit(), 0, kAudioUnitScope_Input, 0, &reference,
                                 sizeof(reference)),
            kAudioUnitErr_InvalidScope);
  // A restore that succeeds is needed here, so that there are notifications to look through and
  // the unit has had its chance to retain the dictionary.
  EXPECT_EQ(host->Restore(saved.get()), noErr);
  for (const Notification& n : host->TakeNotifications()) {
    EXPECT_NE(n.id, kAudioUnitProperty_ClassInfo) << "property 0 itself is never notified";
  }
  // The local owner accounts for the single reference. Had the unit kept one from the save or from
  // the restore, the count would be 2.
  EXPECT_EQ(CFGetRetainCount(saved.get()), 1) << "the unit keeps no reference to the dictionary";
}

// --- Optional keys -------------------------------------------------------------

TEST_F(ClassInfoStateTest, RenderQualityAndCpuLoadAreReadAndIgnoredByAUnitThatRefusesThem) {
  // Both keys carry values of a fitting type, so the unit's own refusal of the properties is what
  // is tested. That refusal must not fail the restore, and the next save leaves the keys out.
  cf::Owned<CFMutableDictionaryRef> state = EditedState([](auto d) {
    SetInt(d, CFSTR("render-quality"), 127);
    const Float32 load = 0.5f;
    cf::Owned<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberFloat32Type, &load));
    CFDictionarySetValue(d, CFSTR("cpu-load"), number.get());
  });
  EXPECT_EQ(host->Restore(state.get()), noErr);
  cf::Owned<CFDictionaryRef> next = host->Save();
  EXPECT_FALSE(CFDictionaryContainsKey(next.get(), CFSTR("render-quality")));
  EXPECT_FALSE(CFDictionaryContainsKey(next.get(), CFSTR("cpu-load")));
}

TEST_F(ClassInfoStateTest, AUnitThatAnswersRenderQualityAndCpuLoadSavesAndRestoresThem) {
  StateHost quality(QualityUnitComponent());
  cf::Owned<CFDictionaryRef> fresh = quality.Save();
  EXPECT_EQ(Int32Of(CFDictionaryGetValue(fresh.get(), CFSTR("render-quality"))), 64);
  auto load = static_cast<CFNumberRef>(CFDictionaryGetValue(fresh.get(), CFSTR("cpu-load")));
  ASSERT_NE(load, nullptr);
  // The number kind is checked as well as the presence, because a host reading the key expects a
  // float.
  EXPECT_EQ(CFNumberGetType(load), kCFNumberFloat32Type);

  cf::Owned<CFMutableDictionaryRef> edited(CFDictionaryCreateMutableCopy(nullptr, 0, fresh.get()));
  SetInt(edited.get(), CFSTR("render-quality"), 32);
  const Float32 newLoad = 0.25f;
  cf::Owned<CFNumberRef> newLoadNumber(CFNumberCreate(nullptr, kCFNumberFloat32Type, &newLoad));
  CFDictionarySetValue(edited.get(), CFSTR("cpu-load"), newLoadNumber.get());
  ASSERT_EQ(quality.Restore(edited.get()), noErr);
  cf::Owned<CFDictionaryRef> next = quality.Save();
  // Comparing whole dictionaries shows that 32 and 0.25 were taken up and saved again, and that
  // the round trip changed no other key.
  EXPECT_TRUE(CFEqual(next.get(), edited.get()));
}

// --- Element names ---------------------------------------------------------------

TEST_F(ClassInfoStateTest, ElementNamesGrowTheScopeOnceAndAreSavedAgain) {
  cf::Owned<CFMutableDictionaryRef> inputNames = NewDictionary();
  CFDictionarySetValue(inputNames.get(), CFSTR("3"), CFSTR("Left"));
  cf::Owned<CFMutableDictionaryRef> byScope = NewDictionary();
  // Two levels of decimal string keys: scope "1" (input), then element "3", then the name.
  CFDictionarySetValue(byScope.get(), CFSTR("1"), inputNames.get());
  cf::Owned<CFMutableDictionaryRef> state =
      EditedState([&](auto d) { CFDictionarySetValue(d, CFSTR("element-name"), byScope.get()); });
  ASSERT_EQ(host->ElementCount(kAudioUnitScope_Input), 1u);

  ASSERT_EQ(host->Restore(state.get()), noErr);
  // Index 3 needs elements 0 to 3, so the scope grows from one element to four.
  EXPECT_EQ(host->ElementCount(kAudioUnitScope_Input), 4u);
  EXPECT_EQ(host->ElementName(kAudioUnitScope_Input, 3), "Left");
  // The order matters in this comparison: the preset comes first, then the count for scope 1.
  // Growing by three elements gives a single count notification, not three.
  const std::vector<Notification> expected = {{kAudioUnitProperty_PresentPreset, 0, 0},
                                              {kAudioUnitProperty_ElementCount, 1, 0}};
  EXPECT_EQ(host->TakeNotifications(), expected);

  cf::Owned<CFDictionaryRef> next = host->Save();
  auto savedNames =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(next.get(), CFSTR("element-name")));
  // Elements 0 to 2 exist now but have no names, and the save must not list them. The pointer is
  // borrowed from next, which has to stay alive while it is used.
  EXPECT_TRUE(CFEqual(savedNames, byScope.get()));

  // Restoring the same names again grows nothing and notifies no count.
  ASSERT_EQ(host->Restore(next.get()), noErr);
  EXPECT_EQ(host->TakeNotifications(),
            (std::vector<Notification>{{kAudioUnitProperty_PresentPreset, 0, 0}}));
}

TEST_F(ClassInfoStateTest, NamesSetThroughPropertyThirtyAreSavedUnderTheirScope) {
  CFStringRef name = CFSTR("Main out");
  ASSERT_EQ(AudioUnitSetProperty(host->Unit(), kAudioUnitProperty_ElementName,
                                 kAudioUnitScope_Output, 0, &name, sizeof(name)),
            noErr);
  cf::Owned<CFDictionaryRef> state = host->Save();
  // The six keys of a fresh save plus element-name, which appears once an element has a name.
  EXPECT_EQ(CFDictionaryGetCount(state.get()), 7);
  auto byScope =
      static_cast<CFDictionaryRef>(CFDictionaryGetValue(state.get(), CFSTR("element-name")));
  // Scopes without a named element get no entry, so the output scope stands alone.
  ASSERT_EQ(CFDictionaryGetCount(byScope), 1);
  auto output = static_cast<CFDictionaryRef>(CFDictionaryGetValue(byScope, CFSTR("2")));
  ASSERT_NE(output, nullptr);
  // This compares pointers, not text: the save must hand back the very string object that was set.
  EXPECT_EQ(CFDictionaryGetValue(output, CFSTR("0")), name);

  StateHost other(QueloComponent());
  ASSERT_EQ(other.Restore(state.get()), noErr);
  EXPECT_EQ(other.ElementName(kAudioUnitScope_Output, 0), "Main out");
}

// Keys that are not plain decimal indices below 1024 are ignored: no
// name, no new element, no notification of the count.
TEST_F(ClassInfoStateTest, BadElementNameKeysAreIgnored) {
  // Its numeric value is just 1, so it has to be turned down for its form and length.
  cf::Owned<CFStringRef> tooLong(CFStringCreateWithCString(
      nullptr, "00000000000000000000000000000000000000001", kCFStringEncodingASCII));
  const SInt32 numberKeyValue = 2;
  cf::Owned<CFNumberRef> numberKey(CFNumberCreate(nullptr, kCFNumberSInt32Type, &numberKeyValue));
  cf::Owned<CFMutableDictionaryRef> names = NewDictionary();
  // "1024" is the first index past the limit, and 4294967297 is 2^32 + 1, which would become
  // element 1 if cut to 32 bits. "03" would be a second spelling of "3". The CFNumber key checks
  // that a key's type is tested before it is read as a string.
  for (CFTypeRef key : {CFTypeRef(CFSTR("-1")), CFTypeRef(CFSTR("+2")), CFTypeRef(CFSTR("03")),
                        CFTypeRef(CFSTR("x")), CFTypeRef(CFSTR("")), CFTypeRef(CFSTR("1024")),
                        CFTypeRef(CFSTR("4294967297")), CFTypeRef(CFSTR("2 ")),
                        CFTypeRef(tooLong.get()), CFTypeRef(numberKey.get())}) {
    CFDictionarySetValue(names.get(), key, CFSTR("Bad"));
  }
  CFDictionarySetValue(names.get(), CFSTR("5"), kCFBooleanTrue);  // a name that is not a string
  cf::Owned<CFMutableDictionaryRef> byScope = NewDictionary();
  // Input starts with one element and group with none, so an element created by mistake would show
  // in either count.
  for (CFStringRef scope : {CFSTR("1"), CFSTR("3")})
    CFDictionarySetValue(byScope.get(), scope, names.get());
  CFDictionarySetValue(byScope.get(), CFSTR("2"), CFSTR("not a dictionary"));
  cf::Owned<CFMutableDictionaryRef> state =
      EditedState([&](auto d) { CFDictionarySetValue(d, CFSTR("element-name"), byScope.get()); });

  ASSERT_EQ(host->Restore(state.get()), noErr);
  // Key "5" is a good index with a bad value, so a count of 1 also shows that the name is checked
  // before the scope grows.
  EXPECT_EQ(host->ElementCount(kAudioUnitScope_Input), 1u);
  EXPECT_EQ(host->ElementCount(kAudioUnitScope_Output), 1u);
  EXPECT_EQ(host->ElementCount(kAudioUnitScope_Group), 0u);
  EXPECT_EQ(host->ElementName(kAudioUnitScope_Input, 0), "");
  EXPECT_EQ(host->TakeNotifications(),
            (std::vector<Notification>{{kAudioUnitProperty_PresentPreset, 0, 0}}));

  // A good key among bad ones still applies.
  CFDictionarySetValue(names.get(), CFSTR("0"), CFSTR("Good"));
  // No new state is built: the dictionaries retain their values instead of copying them, so the
  // key just added to names is already visible through state.
  ASSERT_EQ(host->Restore(state.get()), noErr);
  EXPECT_EQ(host->ElementName(kAudioUnitScope_Input, 0), "Good");
  // Element 0 did not exist in the group scope, so the good key creates it, whereas the input
  // scope already had one.
  EXPECT_EQ(host->ElementCount(kAudioUnitScope_Group), 1u);
}

}  // namespace
}  // namespace quelo::test
