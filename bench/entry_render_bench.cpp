// Stereo slices of 512 frames rendered through the component entry, as a
// host renders them (AudioUnitRender with a render callback supplying the
// input), beside two processors fed the same slices directly.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "au/quelo/quelo_registration.h"
#include "bench/stereo_fixture.h"
#include "platform/audio_stream.h"
#include "platform/audio_unit_host.h"

namespace quelo::bench {
namespace {

// The render loop asks for full slices only, so kFramesPerIteration has to be a multiple of this
// for the last slice to stay within one iteration's frames.
constexpr UInt32 kSliceFrames = 512;

// One open, initialised stereo instance whose input callback reads the
// slice the benchmark points it at.
class EntryHost {
 public:
  EntryHost() {
    // A function-local static, so registration runs for the first host and later hosts reuse its
    // result.
    static const Component component = RegisterQuelo();
    status_ = OpenAComponent(component, &unit_);
    if (status_ != noErr) return;
    const AudioStreamBasicDescription format = CanonicalStreamFormat(kStereoRate, 2);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
      Keep(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format));
    }
    // The unit gets this object's address and calls back through it, so the host must stay where
    // it was built until the unit is closed.
    const AURenderCallbackStruct callback{&EntryHost::SupplyInput, this};
    Keep(AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                              sizeof callback));
    Keep(AudioUnitInitialize(unit_));
    // AudioBufferList declares room for one buffer, so a list of two lives in raw bytes of the
    // computed size.
    outputList_.assign(AudioBufferListSize(2), 0);
  }
  ~EntryHost() {
    if (unit_ == nullptr) return;
    AudioUnitUninitialize(unit_);
    CloseComponent(unit_);
  }
  // A copy would close the same unit a second time.
  EntryHost(const EntryHost&) = delete;
  EntryHost& operator=(const EntryHost&) = delete;

  OSStatus Status() const { return status_; }

  OSStatus Render(const float* const* input, float* const* output) {
    auto* list = reinterpret_cast<AudioBufferList*>(outputList_.data());
    list->mNumberBuffers = 2;
    for (int c = 0; c < 2; ++c) list->mBuffers[c] = AudioBuffer{1, kSliceFrames * sizeof(float), output[c]};
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time{};
    time.mSampleTime = sampleTime_;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    // SupplyInput reads this during AudioUnitRender, so it is set before the call, and the
    // caller's pointer array must last until the call returns.
    pendingInput_ = input;
    // Slices are stamped 0, 512, 1024 and so on across iterations, so the unit sees one continuous
    // stream although the buffers are reused.
    sampleTime_ += kSliceFrames;
    return AudioUnitRender(unit_, &flags, &time, 0, kSliceFrames, list);
  }

 private:
  // Holds on to the first failure; later set-up calls still run but cannot overwrite it.
  void Keep(OSStatus status) {
    if (status_ == noErr) status_ = status;
  }

  static OSStatus SupplyInput(void* host, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                              UInt32 frames, AudioBufferList* buffers) {
    const auto& self = *static_cast<EntryHost*>(host);
    for (UInt32 c = 0; c < buffers->mNumberBuffers && c < 2; ++c) {
      AudioBuffer& buffer = buffers->mBuffers[c];
      // A null mData leaves the choice of memory to the callback, which lends the input slice
      // without copying; otherwise the unit's own buffer is filled.
      if (buffer.mData == nullptr) {
        buffer.mData = const_cast<float*>(self.pendingInput_[c]);
      } else {
        std::memcpy(buffer.mData, self.pendingInput_[c], frames * sizeof(float));
      }
      buffer.mDataByteSize = frames * sizeof(float);
    }
    return noErr;
  }

  AudioUnit unit_ = nullptr;
  OSStatus status_ = noErr;
  Float64 sampleTime_ = 0;
  const float* const* pendingInput_ = nullptr;
  std::vector<unsigned char> outputList_;
};

void EntryRender(benchmark::State& state) {
  EntryHost host;
  if (host.Status() != noErr) {
    state.SkipWithError("opening or initialising the unit failed");
    return;
  }
  StereoBuffers buffers(kFramesPerIteration);
  for (auto _ : state) {
    for (int64_t pos = 0; pos < kFramesPerIteration; pos += kSliceFrames) {
      const float* input[2] = {buffers.input[0].data() + pos, buffers.input[1].data() + pos};
      float* output[2] = {buffers.output[0].data() + pos, buffers.output[1].data() + pos};
      if (host.Render(input, output) != noErr) {
        state.SkipWithError("render failed");
        return;
      }
    }
    benchmark::DoNotOptimize(buffers.output[0].data());
  }
  ReportRealTime(state, kFramesPerIteration, kStereoRate, 2);
}
// The body does not read the argument: it puts 512 in the name, so this result and two_processors
// fall into the same table row.
BENCHMARK(EntryRender)->Name("entry_render_stereo/quelo")->Arg(kSliceFrames)->Unit(benchmark::kMillisecond);

void TwoProcessorsInSlices(benchmark::State& state) { TimeTwoProcessors(state, state.range(0)); }
BENCHMARK(TwoProcessorsInSlices)
    ->Name("entry_render_stereo/two_processors")
    ->Arg(kSliceFrames)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelo::bench
