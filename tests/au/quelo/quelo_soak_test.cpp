// Thirty minutes of audio (QUELO_SOAK_MINUTES overrides) through two
// instances at once, rendered as fast as the processor goes: slices of
// random size, "Intensity" changed before every slice. Memory stays flat
// and the render path allocates nothing; the output stays finite.
//
// The instances run at 8 kHz, where a minute of audio costs a seventh of
// one at 44.1 kHz, so the half hour takes seconds; what is soaked is the
// render path and its state, which are the same at every rate.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "au/quelo/quelo_registration.h"
#include "au/base/au_io_element.h"
#include "dsp/effect_settings.h"
#include "platform/app_kit.h"
#include "tests/au/base/test_host.h"
#include "tests/support/allocation_counter.h"

namespace quelo::test {
namespace {

constexpr double kRate = 8000.0;
constexpr UInt32 kMaxSlice = 1156;

bool OpenNothing(const char*) { return false; }

double SoakMinutes() {
  const char* minutes = std::getenv("QUELO_SOAK_MINUTES");
  return minutes ? std::atof(minutes) : 30.0;
}

int64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// One instance with its input: a drone and noise made sample by sample in
// the render callback, so the soak holds no audio in memory.
class SoakedInstance {
 public:
  SoakedInstance(UInt32 channelCount, unsigned seed) : channels(channelCount), noise(seed) {
    EXPECT_EQ(OpenAComponent(RegisterQuelo(), &unit), noErr);
    const AudioStreamBasicDescription format = CanonicalStreamFormat(kRate, channels);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
      EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &format,
                                     sizeof format), noErr);
    }
    const AURenderCallbackStruct input{&SoakedInstance::Supply, this};
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Input, 0, &input, sizeof input), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    samples.assign(channels, std::vector<float>(kMaxSlice));
    listStorage.resize(AudioBufferListSize(channels));
  }
  ~SoakedInstance() { CloseComponent(unit); }

  // One slice; false when it failed or produced a non-finite sample.
  bool Render(UInt32 frames, float intensity) {
    if (AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, intensity, 0) != noErr) return false;
    auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
    list->mNumberBuffers = channels;
    for (UInt32 c = 0; c < channels; ++c) {
      list->mBuffers[c] = AudioBuffer{1, kMaxSlice * sizeof(float), samples[c].data()};
    }
    AudioTimeStamp timeStamp{};
    timeStamp.mSampleTime = sampleTime;
    timeStamp.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    if (AudioUnitRender(unit, &flags, &timeStamp, 0, frames, list) != noErr) return false;
    sampleTime += frames;
    for (UInt32 c = 0; c < channels; ++c) {
      const auto* out = static_cast<const float*>(list->mBuffers[c].mData);
      for (UInt32 i = 0; i < frames; ++i) {
        if (!std::isfinite(out[i])) return false;
      }
    }
    return true;
  }

 private:
  static OSStatus Supply(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
    auto& instance = *static_cast<SoakedInstance*>(self);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (UInt32 i = 0; i < frames; ++i) {
      instance.phase = std::fmod(instance.phase + kDefaultFundamental / kRate, 1.0);
      const float drone = static_cast<float>(0.3 * std::sin(6.283185307179586 * instance.phase) +
                                             0.2 * std::sin(12.566370614359172 * instance.phase));
      const float sample = drone + noise(instance.noise);
      for (UInt32 c = 0; c < data->mNumberBuffers; ++c) static_cast<float*>(data->mBuffers[c].mData)[i] = sample;
    }
    return noErr;
  }

  AudioUnit unit = nullptr;
  UInt32 channels;
  std::mt19937 noise;
  double phase = 0.0;
  Float64 sampleTime = 0;
  std::vector<std::vector<float>> samples;
  std::vector<std::byte> listStorage;
};

TEST(QueloSoak, HalfAnHourThroughTwoInstancesAllocatesNothingAndKeepsMemoryFlat) {
  SetWorkspaceUrlOpener(&OpenNothing);
  SoakedInstance mono(1, 1), stereo(2, 2);
  std::mt19937 random(10);
  std::uniform_int_distribution<UInt32> sliceSize(1, kMaxSlice);
  std::uniform_real_distribution<float> intensity(0.0f, 1.0f);
  // A first stretch sizes every buffer a render touches (the FFT table).
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(mono.Render(kMaxSlice, 0.5f));
    ASSERT_TRUE(stereo.Render(kMaxSlice, 0.5f));
  }

  const auto total = static_cast<int64_t>(SoakMinutes() * 60.0 * kRate);
  const int64_t residentBefore = ResidentBytes();
  int64_t failedSlices = 0;
  const int64_t allocations = AllocationsDuring([&] {
    for (int64_t done = 0; done < total;) {
      const UInt32 frames = sliceSize(random);
      if (!mono.Render(frames, intensity(random))) ++failedSlices;
      if (!stereo.Render(frames, intensity(random))) ++failedSlices;
      done += frames;
    }
  });
  EXPECT_EQ(failedSlices, 0);
  EXPECT_EQ(allocations, 0);
  EXPECT_LT(ResidentBytes() - residentBefore, 1 << 20) << "resident memory grew";
  SetWorkspaceUrlOpener(nullptr);
}

}  // namespace
}  // namespace quelo::test
