// One thread renders continuously through the entry while three others,
// taking turns as a host serialises property calls on an instance, set
// "Intensity", save and restore the class-info state, read properties,
// switch bypass and add and remove listeners and render notifications. Under the thread sanitizer (./dev test) this
// shows that nothing is shared unguarded; in any build it shows that the
// render never waits for a property call, fails only as asked and sees
// only whole values.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "au/base/au_base.h"
#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "platform/app_kit.h"
#include "platform/cf/cf_owned.h"
#include "platform/core_foundation.h"
#include "tests/au/base/test_host.h"
#include "tests/support/signals.h"

namespace quelo::test {
namespace {

using namespace std::chrono_literals;

// The value the parameter starts with must be in this list too, since the threads may read it
// before the first write.
constexpr float kWrittenValues[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f};
constexpr UInt32 kSlice = 512;
// Every so many slices the renderer asks for one frame too many, so a
// render fails (and notifies) while listeners come and go.
constexpr int64_t kFailEvery = 50;
constexpr auto kRunFor = 3s;
constexpr auto kProgressDeadline = 20s;

// Compares bit patterns, so a mix of two written values does not pass as nearly equal, and neither
// a NaN nor -0.0 matches.
bool IsWritten(float value) {
  for (float written : kWrittenValues) {
    if (std::bit_cast<UInt32>(written) == std::bit_cast<UInt32>(value)) return true;
  }
  return false;
}

bool OpenNothing(const char*) { return false; }

// What the render thread and the property threads share in the test.
struct Shared {
  AudioUnit unit = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int64_t> slices{0};
  std::atomic<int64_t> unexpectedStatuses{0};
  std::atomic<int64_t> tornValues{0};
  std::atomic<int64_t> nonFiniteSamples{0};
  std::atomic<int64_t> errorNotifications{0};
  std::atomic<int64_t> renderWaitsHeld{0};  // listener waits that saw render progress
  std::atomic<int64_t> renderWaitsTimedOut{0};
  std::atomic<bool> waitInListener{false};
  // Plain integers are enough here: the test reads them only after joining the render thread.
  int64_t preRenders = 0;  // the render thread's own counts
  int64_t postRenders = 0;
};

// Called inside a restore on a property thread: while that call is in
// progress the render must go on.
void WaitForRenderInsideACall(void* context, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                              AudioUnitElement) {
  auto& shared = *static_cast<Shared*>(context);
  if (!shared.waitInListener.load()) return;
  // Two more slices are needed, not one. If the count is 10 now, the slice already under way may
  // bring it to 11; reaching 12 takes a slice that began after this wait did, and so ran wholly
  // inside the property call.
  const int64_t start = shared.slices.load();
  const auto deadline = std::chrono::steady_clock::now() + kProgressDeadline;
  while (shared.slices.load() < start + 2) {
    if (shared.stop.load()) return;  // the renderer has finished
    if (std::chrono::steady_clock::now() > deadline) {
      ++shared.renderWaitsTimedOut;
      return;
    }
    std::this_thread::yield();
  }
  ++shared.renderWaitsHeld;
}

void CountRenderError(void* context, AudioUnit, AudioUnitPropertyID, AudioUnitScope,
                      AudioUnitElement) {
  ++static_cast<Shared*>(context)->errorNotifications;
}

OSStatus CountRenderPhases(void* context, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*,
                           UInt32, UInt32, AudioBufferList*) {
  // The callers add and remove this callback at random moments, so the two counts can be checked
  // against each other but not against the number of slices.
  auto& shared = *static_cast<Shared*>(context);
  if (*flags & kAudioUnitRenderAction_PreRender) ++shared.preRenders;
  if (*flags & kAudioUnitRenderAction_PostRender) ++shared.postRenders;
  return noErr;
}

// Body of the render thread. It calls the unit directly and not through TestHost::Render, so it
// can provoke failures and check each slice without recording output. It takes no part in the
// callers' turn mutex.
void Render(Shared& shared, UInt32 channels) {
  std::vector<std::vector<float>> buffers(channels, std::vector<float>(kSlice + 1));
  std::vector<std::byte> storage(AudioBufferListSize(channels));
  auto* list = reinterpret_cast<AudioBufferList*>(storage.data());
  AudioTimeStamp timeStamp{};
  timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
  for (int64_t slice = 0; !shared.stop.load(); ++slice) {
    // With 50, slices 49, 99, 149 and so on fail, so the first failure comes after 49 good slices.
    const bool fail = slice % kFailEvery == kFailEvery - 1;
    const UInt32 frames = fail ? AUBase::kDefaultMaxFramesPerSlice + 1 : kSlice;
    // The list is filled in again for every slice, so nothing the unit wrote into it last time
    // carries over.
    list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
      // A failing slice passes null data, so the oversized frame count never goes with these
      // buffers, which hold only 513 samples each.
      list->mBuffers[c] = AudioBuffer{1, static_cast<UInt32>(buffers[c].size() * sizeof(float)),
                                      fail ? nullptr : buffers[c].data()};
    }
    AudioUnitRenderActionFlags flags = 0;
    const OSStatus status = AudioUnitRender(shared.unit, &flags, &timeStamp, 0, frames, list);
    if (status != (fail ? kAudioUnitErr_TooManyFramesToProcess : noErr)) ++shared.unexpectedStatuses;
    if (!fail) {
      // Only good slices move the time, so a failure leaves no gap: slices 0 to 48 bring it to
      // 25088, and both the failing slice 49 and the good slice 50 carry that time.
      timeStamp.mSampleTime += frames;
      for (UInt32 c = 0; c < channels; ++c) {
        const auto* out = static_cast<const float*>(list->mBuffers[c].mData);
        for (UInt32 i = 0; i < frames; ++i) {
          if (!std::isfinite(out[i])) ++shared.nonFiniteSamples;
        }
      }
    }
    // Not one of the written values, so a read that stores nothing is counted as torn.
    AudioUnitParameterValue intensity = -1.0f;
    AudioUnitGetParameter(shared.unit, 0, kAudioUnitScope_Global, 0, &intensity);
    if (!IsWritten(intensity)) ++shared.tornValues;
    // Counted last, and for failing slices as well: this is the progress that a waiting listener
    // watches.
    shared.slices.fetch_add(1);
  }
}

// The "Intensity" stored in a saved state: the last word of its blob.
float SavedIntensity(CFDictionaryRef state) {
  auto blob = static_cast<CFDataRef>(CFDictionaryGetValue(state, CFSTR("data")));
  // A missing or short blob gives a NaN, which IsWritten rejects, so the caller counts it as a
  // wrong answer.
  if (blob == nullptr || CFDataGetLength(blob) < 4) return std::nanf("");
  const UInt8* end = CFDataGetBytePtr(blob) + CFDataGetLength(blob);
  // The word is big-endian: bytes 3F 00 00 00 give 0.5. Each byte is widened to UInt32 first, so
  // that shifting a high byte by 24 cannot overflow a signed int.
  return std::bit_cast<float>(UInt32{end[-4]} << 24 | UInt32{end[-3]} << 16 |
                              UInt32{end[-2]} << 8 | UInt32{end[-1]});
}

// One property thread's work. Each caller has its own generator with a fixed seed, so its choices
// repeat from run to run though the interleaving does not. Its error count needs no atomic,
// because one thread alone updates it.
class PropertyCaller {
 public:
  PropertyCaller(Shared& state, std::mutex& callTurn, unsigned seed)
      : shared(state), turn(callTurn), random(seed) {}

  // Host property calls, one at a time across all callers, until stopped.
  // Returns the calls that did not answer as they should.
  int64_t Run() {
    while (!shared.stop.load()) {
      // Held for the whole call, including any wait inside a listener, so the other callers stand
      // still while the renderer must not. A caller already queued here when stop is set still
      // makes one more call.
      std::lock_guard<std::mutex> hostSerialises(turn);
      Call(random() % 10);
    }
    return wrong;
  }

 private:
  void Expect(bool good) {
    if (!good) ++wrong;
  }

  void Call(unsigned action) {
    AudioUnit unit = shared.unit;
    switch (action) {
      case 0:
        Expect(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0,
                                     kWrittenValues[random() % std::size(kWrittenValues)], 0) == noErr);
        break;
      case 1:
      case 2:
        SaveAndRestore(action == 2);
        break;
      case 3:
        ReadProperties();
        break;
      case 4:
        // Actions come in random order, so an add may follow an add and a removal may find nothing
        // installed; noErr is expected in those cases too.
        Expect(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_LastRenderError,
                                            &CountRenderError, &shared) == noErr);
        break;
      case 6:
        Expect(AudioUnitAddRenderNotify(unit, &CountRenderPhases, &shared) == noErr);
        break;
      case 7:
        Expect(AudioUnitRemoveRenderNotify(unit, &CountRenderPhases, &shared) == noErr);
        break;
      case 5: {  // turning bypass off resets the kernels
        const UInt32 bypass = random() % 2;
        Expect(AudioUnitSetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global,
                                    0, &bypass, sizeof bypass) == noErr);
        break;
      }
      case 9: {  // the suppression settings, read by the kernels at every render
        // All three sets fall within one turn, so no other caller's change comes between them, but
        // render slices may.
        const UInt32 method = random() % 2;
        const Float32 fundamental = random() % 2 ? 236.5f : 60.0f;
        Expect(AudioUnitSetProperty(unit, kQueloProperty_Method, kAudioUnitScope_Global, 0, &method,
                                    sizeof method) == noErr);
        Expect(AudioUnitSetProperty(unit, kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, &fundamental,
                                    sizeof fundamental) == noErr);
        const UInt32 restart = 1;
        Expect(AudioUnitSetProperty(unit, kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, &restart,
                                    sizeof restart) == noErr);
        break;
      }
      default:
        Expect(AudioUnitRemovePropertyListenerWithUserData(
                   unit, kAudioUnitProperty_LastRenderError, &CountRenderError, &shared) == noErr);
        break;
    }
  }

  // Saves the state and puts the same state back within one turn, so no other caller's write is
  // undone by an older state.
  void SaveAndRestore(bool waitForRenderInside) {
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    Expect(AudioUnitGetProperty(shared.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                0, &state, &size) == noErr);
    if (state == nullptr) return;
    // The returned state belongs to the caller, and this releases it when the function ends.
    const cf::Owned<CFPropertyListRef> owned(state);
    Expect(IsWritten(SavedIntensity(static_cast<CFDictionaryRef>(state))));
    // Raised only around the restore, and only by the caller whose turn it is, so the listener
    // does not wait during other calls.
    shared.waitInListener.store(waitForRenderInside);
    Expect(AudioUnitSetProperty(shared.unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global,
                                0, &state, sizeof state) == noErr);
    shared.waitInListener.store(false);
  }

  void ReadProperties() {
    AudioUnit unit = shared.unit;
    AudioUnitParameterValue intensity = -1.0f;
    Expect(AudioUnitGetParameter(unit, 0, kAudioUnitScope_Global, 0, &intensity) == noErr);
    Expect(IsWritten(intensity));
    Float64 latency = 0;
    UInt32 size = sizeof latency;
    Expect(AudioUnitGetProperty(unit, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0,
                                &latency, &size) == noErr);
    AudioStreamBasicDescription format{};
    size = sizeof format;
    Expect(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0,
                                &format, &size) == noErr);
    // Starts at a value the check rejects, so an answer that leaves it unwritten fails; lastError
    // below starts at 1 for the same reason.
    UInt32 bypass = 2;
    size = sizeof bypass;
    Expect(AudioUnitGetProperty(unit, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0,
                                &bypass, &size) == noErr && bypass <= 1);
    OSStatus lastError = 1;
    size = sizeof lastError;
    Expect(AudioUnitGetProperty(unit, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global,
                                0, &lastError, &size) == noErr &&
           (lastError == noErr || lastError == kAudioUnitErr_TooManyFramesToProcess));
    AUPreset preset{};
    size = sizeof preset;
    Expect(AudioUnitGetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                &preset, &size) == noErr);
    // The preset name comes with a reference that the caller must release.
    if (preset.presetName) CFRelease(preset.presetName);
  }

  Shared& shared;
  std::mutex& turn;
  std::mt19937 random;
  int64_t wrong = 0;
};

TEST(QueloConcurrency, RenderRunsFreelyWhilePropertyCallsTakeTurns) {
  SetWorkspaceUrlOpener(&OpenNothing);
  TestHost host(RegisterQuelo());
  ASSERT_EQ(host.OpenStatus(), noErr);
  constexpr UInt32 kChannels = 2;
  ASSERT_EQ(host.SetFormats(44100.0, kChannels, kChannels), noErr);
  // Ten seconds of input at 44100 Hz; if the renderer gets further, the callback supplies zeros.
  const Signal drone = Mix(Drone(44100.0, 441000, 0.2f), Tone(44100.0, 441000, 1000.0, 0.1f));
  ASSERT_EQ(host.ConnectInput({drone, drone}), noErr);
  ASSERT_EQ(host.Initialize(), noErr);

  Shared shared;
  shared.unit = host.Unit();
  // Installed before any thread starts, so the first restore can already wait in it.
  ASSERT_EQ(AudioUnitAddPropertyListener(shared.unit, kAudioUnitProperty_PresentPreset,
                                         &WaitForRenderInsideACall, &shared), noErr);
  std::thread renderer(Render, std::ref(shared), kChannels);
  std::mutex turn;
  std::vector<PropertyCaller> callers;
  for (unsigned seed = 1; seed <= 3; ++seed) callers.emplace_back(shared, turn, seed);
  // All callers are in place and this vector has its full size before a thread starts, because
  // growing either one would move elements the threads use. Each thread writes only its own entry.
  std::vector<int64_t> wrong(callers.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < callers.size(); ++i) {
    threads.emplace_back([&, i] { wrong[i] = callers[i].Run(); });
  }
  std::this_thread::sleep_for(kRunFor);
  shared.stop.store(true);
  renderer.join();
  for (std::thread& thread : threads) thread.join();

  for (size_t i = 0; i < wrong.size(); ++i) EXPECT_EQ(wrong[i], 0) << "caller " << i;
  // More than 100 finished slices include the failing slices 49 and 99.
  EXPECT_GT(shared.slices.load(), 2 * kFailEvery);
  EXPECT_EQ(shared.unexpectedStatuses.load(), 0);
  EXPECT_EQ(shared.tornValues.load(), 0);
  EXPECT_EQ(shared.nonFiniteSamples.load(), 0);
  EXPECT_EQ(shared.renderWaitsTimedOut.load(), 0);
  // Guards against an empty pass: at least one restore must have seen the render move on while its
  // listener waited.
  EXPECT_GT(shared.renderWaitsHeld.load(), 0);
  EXPECT_GT(shared.errorNotifications.load(), 0);
  EXPECT_GT(shared.preRenders, 0);
  EXPECT_EQ(shared.preRenders, shared.postRenders) << "a slice has both calls or neither";
  SetWorkspaceUrlOpener(nullptr);
}

}  // namespace
}  // namespace quelo::test
