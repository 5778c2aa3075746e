// The Component Manager stand-in as hosts and components use it.
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio_unit_host.h"
#include "platform/component_manager.h"

namespace {

// An entry that records what reaches it and answers as told.
struct Recorder {
  // Stored by value, because the entry is only handed a pointer for the duration of the call.
  std::vector<ComponentParameters> requests;
  // Runs parallel to requests: the same index belongs to the same call.
  std::vector<void*> storages;
  // Any value other than noErr makes the next open fail.
  OSStatus openAnswer = noErr;
};
// Global because the entry is a plain function with no context to carry it; SetUp resets it for
// each test.
Recorder recorder;
// Only its address matters, as a recognisable storage pointer.
int storedObject = 0;

// On a successful open it attaches storedObject to the instance, so later calls should arrive with
// that pointer. Every other selector answers 7, which lets a test see that the entry's own result
// travels back to the caller.
OSStatus RecordingEntry(ComponentParameters* params, void* storage) {
  recorder.requests.push_back(*params);
  recorder.storages.push_back(storage);
  if (params->what == kComponentOpenSelect && recorder.openAnswer == noErr) {
    SetComponentInstanceStorage(ComponentArgument<ComponentInstance>(*params, 0), &storedObject);
  }
  return params->what == kComponentOpenSelect ? recorder.openAnswer : 7;
}

const ComponentDescription kDescription{FourCharCodeOf("aufx"), FourCharCodeOf("rEcd"),
                                        FourCharCodeOf("qTst"), 0, 0};

class ComponentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = Recorder{};
    // This runs for every test with the same codes; registering them again gives back the existing
    // component, so repeated setup adds none.
    component = RegisterComponentEntry(kDescription, "Recorder", &RecordingEntry);
    ASSERT_NE(component, nullptr);
  }
  Component component = nullptr;
};

TEST_F(ComponentManagerTest, RegistrationIsFoundByItsCodesAndKeepsItsName) {
  EXPECT_EQ(RegisterComponentEntry(kDescription, "Again", &RecordingEntry), component);
  // A subtype of 0 matches any subtype. Passing the last match back in continues the search, and
  // the loop collects hits because other components may match too.
  ComponentDescription looking{FourCharCodeOf("aufx"), 0, FourCharCodeOf("qTst"), 0, 0};
  Component found = nullptr;
  bool seen = false;
  while ((found = FindNextComponent(found, &looking)) != nullptr) seen |= found == component;
  EXPECT_TRUE(seen);
  looking.componentSubType = FourCharCodeOf("none");
  EXPECT_EQ(FindNextComponent(nullptr, &looking), nullptr);
  EXPECT_STREQ(GetComponentDisplayName(component), "Recorder");
  ComponentDescription registered{};
  ASSERT_EQ(GetComponentInfo(component, &registered, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(registered.componentSubType, FourCharCodeOf("rEcd"));
  // The first character lands in the highest byte: a is 0x61.
  EXPECT_EQ(FourCharCodeOf("aufx"), 0x61756678u);
}

TEST_F(ComponentManagerTest, OpenCallCloseReachTheEntryWithSelectorArgumentsAndStorage) {
  ComponentInstance instance = nullptr;
  ASSERT_EQ(OpenAComponent(component, &instance), noErr);
  ASSERT_EQ(recorder.requests.size(), 1u);
  EXPECT_EQ(recorder.requests[0].what, kComponentOpenSelect);
  EXPECT_EQ(ComponentArgument<ComponentInstance>(recorder.requests[0], 0), instance);
  // Null, since the entry sets the storage only while handling this very call.
  EXPECT_EQ(recorder.storages[0], nullptr);
  EXPECT_EQ(GetComponentInstanceStorage(instance), &storedObject);
  ComponentDescription ofInstance{};
  ASSERT_EQ(GetComponentInfo(instance, &ofInstance, nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(ofInstance.componentManufacturer, FourCharCodeOf("qTst"));

  Float32 value = 0;
  EXPECT_EQ(AudioUnitSetParameter(instance, 3, kAudioUnitScope_Input, 2, -0.25f, 99), 7);
  // This reference points into the vector, and the next call into the entry may move its elements,
  // so the checks on set come before that call.
  const ComponentParameters& set = recorder.requests.back();
  EXPECT_EQ(set.what, kAudioUnitSetParameterSelect);
  // The five are the parameter, scope, element, value and offset, without the instance.
  EXPECT_EQ(set.count, 5);
  EXPECT_EQ(ComponentArgument<UInt32>(set, 0), 3u);
  EXPECT_EQ(ComponentArgument<UInt32>(set, 1), kAudioUnitScope_Input);
  EXPECT_EQ(ComponentArgument<Float32>(set, 3), -0.25f);
  EXPECT_EQ(ComponentArgument<UInt32>(set, 4), 99u);
  EXPECT_EQ(recorder.storages.back(), &storedObject);
  AudioUnitGetParameter(instance, 1, 0, 0, &value);
  EXPECT_EQ(ComponentArgument<Float32*>(recorder.requests.back(), 3), &value);
  CallComponentCanDo(instance, -2);
  EXPECT_EQ(ComponentArgument<SInt16>(recorder.requests.back(), 0), -2) << "sign kept";

  EXPECT_EQ(CloseComponent(instance), 7);
  EXPECT_EQ(recorder.requests.back().what, kComponentCloseSelect);
  // A null instance is refused with an error of its own; had the entry been reached, the answer
  // would be 7.
  EXPECT_EQ(AudioUnitInitialize(nullptr), badComponentInstance);
}

TEST_F(ComponentManagerTest, FailedOpenDiscardsTheInstance) {
  recorder.openAnswer = kAudio_MemFullError;
  // Starts non-null, so that the null below proves the failed open wrote it.
  ComponentInstance instance = reinterpret_cast<ComponentInstance>(1);
  EXPECT_EQ(OpenAComponent(component, &instance), kAudio_MemFullError);
  EXPECT_EQ(instance, nullptr);
  EXPECT_EQ(recorder.requests.size(), 1u) << "no close for an instance that never opened";
}

TEST_F(ComponentManagerTest, UnknownComponentsAreRefused) {
  ComponentInstance instance = nullptr;
  // A real address that was never registered as a component.
  Component unknown = reinterpret_cast<Component>(&storedObject);
  EXPECT_EQ(OpenAComponent(unknown, &instance), invalidComponentID);
  ComponentDescription description{};
  EXPECT_EQ(GetComponentInfo(unknown, &description, nullptr, nullptr, nullptr), invalidComponentID);
  EXPECT_EQ(GetComponentInfo(ComponentInstance{nullptr}, &description, nullptr, nullptr, nullptr),
            invalidComponentID);
}

}  // namespace
