/*
 * Drives one Audio Unit instance purely through component requests. The constructor opens it and
 * applies the preset before the single options, so an option has the last word. Prepare must come
 * before Process, which relies on the channel count and buffer list set up there. Process parks
 * the caller's input pointers in pendingInput_, and the unit pulls the samples back through
 * SupplyInput while AudioUnitRender runs. Failed settings and render requests are thrown as
 * EffectError, while a latency or tail that cannot be read counts as 0.
 */
#include "cli/host/effect_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "au/quelo/quelo_properties.h"
#include "au/quelo/quelo_registration.h"
#include "cli/host/status_text.h"
#include "dsp/effect_settings.h"
#include "state/preset_file.h"

namespace quelo::cli {
namespace {

Component QueloComponent() {
  // Registration runs on the first call only, and threads arriving meanwhile wait for it. A null
  // result is kept as well, so later instances fail the same way.
  static Component component = RegisterQuelo();
  return component;
}

// A property measured in seconds, as frames; 0 when the unit offers none.
int64_t SecondsPropertyInFrames(AudioUnit unit, AudioUnitPropertyID id, double sampleRate) {
  Float64 seconds = 0;
  UInt32 size = sizeof seconds;
  if (AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &seconds, &size) != noErr) return 0;
  // Rounded, because seconds times rate can land just below the whole frame count, and cutting it
  // would lose a frame: 0.01 s at 44100 Hz gives 441.
  return std::llround(seconds * sampleRate);
}

}  // namespace

EffectHost::EffectHost(const EffectSettings& settings) {
  const Component component = QueloComponent();
  if (!component) throw EffectError("the effect could not be registered");
  Check(OpenAComponent(component, &unit_), "opening the effect");
  try {
    ApplySettings(settings);
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    CloseComponent(unit_);
    throw;
  }
}

void EffectHost::ApplySettings(const EffectSettings& settings) {
  if (!settings.presetBytes.empty()) {
    CFDictionaryRef preset = nullptr;
    const PresetFileStatus read = ParsePresetBytes(settings.presetBytes, settings.presetName, &preset);
    if (!read.ok()) throw EffectError(read.message);
    try {
      RestoreState(preset, settings.presetName);
    } catch (...) {
      // The parsed dictionary belongs to this function, so it is released on the failing path as
      // well as after a successful restore.
      CFRelease(preset);
      throw;
    }
    CFRelease(preset);
    // Checked before the intensity option is applied, so a preset out of range is refused even
    // when an option would have replaced its value.
    CheckPresetIntensity(settings.presetName);
  }
  if (settings.intensity) SetIntensity(*settings.intensity);
  if (settings.method) SetMethod(*settings.method);
  if (settings.fundamental) SetFundamental(*settings.fundamental);
}

// The unit stores any value a preset holds; the tool uses only what its own
// option accepts, so a damaged or foreign preset cannot run unnoticed.
void EffectHost::CheckPresetIntensity(const std::string& origin) const {
  AudioUnitParameterValue value = 0;
  Check(AudioUnitGetParameter(unit_, 0, kAudioUnitScope_Global, 0, &value), "reading the intensity");
  const SettingInfo& intensity = Setting(SettingId::kIntensity);
  // Both bounds pass. NaN compares false with either, so it falls through to the error.
  if (value >= intensity.minimum && value <= intensity.maximum) return;
  char shown[96];
  std::snprintf(shown, sizeof shown, "must be a number from %g to %g, not %g", double(intensity.minimum),
                double(intensity.maximum), static_cast<double>(value));
  throw EffectError(origin + ": the preset's " + intensity.name + " " + shown);
}

EffectHost::~EffectHost() {
  if (!unit_) return;
  // The status is dropped here, since an exception leaving a destructor would end the program.
  AudioUnitUninitialize(unit_);
  CloseComponent(unit_);
}

// Completes a message such as "rendering failed: too many frames (-10874)", so `what` should read
// as the subject of "failed".
void EffectHost::Check(OSStatus status, const std::string& what) const {
  if (status != noErr) throw EffectError(what + " failed: " + StatusText(status));
}

void EffectHost::Prepare(double sampleRate, int channels) {
  // An initialised unit does not take a new stream format, so it is taken down first, which lets
  // Prepare be called again for another stream. On the first call nothing is initialised yet, and
  // the request must still succeed.
  Check(AudioUnitUninitialize(unit_), "uninitialising the effect");
  SetStreamFormats(sampleRate, channels);
  // The unit gets `this` for its later callbacks, so the host has to stay at its address.
  const AURenderCallbackStruct callback{&EffectHost::SupplyInput, this};
  Check(AudioUnitSetProperty(unit_, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback,
                             sizeof callback),
        "connecting the input");
  Check(AudioUnitInitialize(unit_), "initialising the effect");

  UInt32 maxFrames = 0, size = sizeof maxFrames;
  Check(AudioUnitGetProperty(unit_, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                             &maxFrames, &size),
        "reading the slice size");
  // At least 1, so that a caller stepping through a stream by this size always advances.
  maxFrames_ = int(std::max<UInt32>(maxFrames, 1));
  channels_ = channels;
  // An AudioBufferList ends in an array of variable length, so it lives in raw bytes sized for one
  // buffer per channel. Allocating it here spares Process the work.
  outputList_.assign(AudioBufferListSize(UInt32(channels)), 0);
  sampleTime_ = 0;
  ReadLatencyAndTail(sampleRate);
}

void EffectHost::SetStreamFormats(double sampleRate, int channels) {
  const AudioStreamBasicDescription format = CanonicalStreamFormat(sampleRate, channels);
  for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
    Check(AudioUnitSetProperty(unit_, kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format),
          "setting " + std::to_string(channels) + " channels at " + std::to_string(int(sampleRate)) + " Hz");
}

void EffectHost::ReadLatencyAndTail(double sampleRate) {
  reportedLatency_ = SecondsPropertyInFrames(unit_, kAudioUnitProperty_Latency, sampleRate);
  reportedTail_ = SecondsPropertyInFrames(unit_, kAudioUnitProperty_TailTime, sampleRate);
}

// The caller keeps `frames` within MaxFramesPerSlice(), as nothing here splits a longer slice.
void EffectHost::Process(const float* const* input, float* const* output, int frames) {
  auto* list = reinterpret_cast<AudioBufferList*>(outputList_.data());
  // Filled anew for each slice, because the unit may have put its own pointers into the list
  // during the last one. 512 frames make 2048 bytes per channel.
  list->mNumberBuffers = UInt32(channels_);
  for (int c = 0; c < channels_; ++c)
    list->mBuffers[c] = AudioBuffer{1, UInt32(frames * sizeof(float)), output[c]};
  AudioUnitRenderActionFlags flags = 0;
  AudioTimeStamp time{};
  time.mSampleTime = sampleTime_;
  time.mFlags = kAudioTimeStampSampleTimeValid;
  // Set before the render call, since SupplyInput reads it from inside that call.
  pendingInput_ = input;
  Check(AudioUnitRender(unit_, &flags, &time, 0, UInt32(frames), list), "rendering");
  // A unit may hand back buffers of its own (processing in place).
  for (int c = 0; c < channels_; ++c)
    if (list->mBuffers[c].mData != output[c])
      std::memcpy(output[c], list->mBuffers[c].mData, size_t(frames) * sizeof(float));
  // Reached only when the render succeeded: slices of 512 frames are stamped 0, 512, 1024.
  sampleTime_ += frames;
}

OSStatus EffectHost::SupplyInput(void* host, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                 UInt32 frames, AudioBufferList* buffers) {
  const auto& self = *static_cast<EffectHost*>(host);
  // Bounded by both counts, as pendingInput_ is indexed by the prepared channels; further buffers
  // are left as they came.
  for (UInt32 c = 0; c < buffers->mNumberBuffers && int(c) < self.channels_; ++c) {
    AudioBuffer& buffer = buffers->mBuffers[c];
    // A null pointer means the unit brought no memory, so it is lent the caller's samples without
    // a copy. Otherwise they are copied into its buffer.
    if (buffer.mData == nullptr)
      buffer.mData = const_cast<float*>(self.pendingInput_[c]);
    else
      std::memcpy(buffer.mData, self.pendingInput_[c], frames * sizeof(float));
    buffer.mDataByteSize = frames * sizeof(float);
  }
  return noErr;
}

CFDictionaryRef EffectHost::CopyState() const {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  Check(AudioUnitGetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
        "reading the effect's settings");
  return static_cast<CFDictionaryRef>(state);
}

void EffectHost::RestoreState(CFDictionaryRef state, const std::string& origin) {
  // The property's value is the reference itself, so its address is passed. The caller still owns
  // `state`.
  const CFPropertyListRef value = state;
  const OSStatus status =
      AudioUnitSetProperty(unit_, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &value, sizeof value);
  if (status != noErr) throw EffectError(origin + ": the effect refused this preset: " + StatusText(status));
}

void EffectHost::SetIntensity(float value) {
  const auto id = static_cast<AudioUnitParameterID>(SettingId::kIntensity);
  Check(AudioUnitSetParameter(unit_, id, kAudioUnitScope_Global, 0, value, 0), "setting the intensity");
}

void EffectHost::SetMethod(SuppressionMethod method) {
  // Sent as a UInt32, the same width Method() reads back.
  const auto value = static_cast<UInt32>(method);
  Check(AudioUnitSetProperty(unit_, kQueloProperty_Method, kAudioUnitScope_Global, 0, &value, sizeof value),
        "setting the method");
}

void EffectHost::SetFundamental(float hz) {
  const Float32 value = hz;
  Check(AudioUnitSetProperty(unit_, kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, &value, sizeof value),
        "setting the fundamental");
}

SuppressionMethod EffectHost::Method() const {
  UInt32 value = 0, size = sizeof value;
  Check(AudioUnitGetProperty(unit_, kQueloProperty_Method, kAudioUnitScope_Global, 0, &value, &size),
        "reading the method");
  return static_cast<SuppressionMethod>(value);
}

float EffectHost::Fundamental() const {
  Float32 value = 0;
  UInt32 size = sizeof value;
  Check(AudioUnitGetProperty(unit_, kQueloProperty_Fundamental, kAudioUnitScope_Global, 0, &value, &size),
        "reading the fundamental");
  return value;
}

void EffectHost::RestartWithWhatWasLearned() {
  // The write acts as a command. sampleTime_ is not reset, so time stamps go on rising across a
  // restart.
  const UInt32 restart = 1;
  Check(AudioUnitSetProperty(unit_, kQueloProperty_OfflineStart, kAudioUnitScope_Global, 0, &restart, sizeof restart),
        "restarting the effect");
}

void EffectHost::SetGuide(const DroneGuide* guide) {
  // What crosses is the pointer, not the guide's contents, hence the size of a pointer; null is
  // passed on as it is.
  Check(AudioUnitSetProperty(unit_, kQueloProperty_DroneGuide, kAudioUnitScope_Global, 0, &guide, sizeof guide),
        "guiding the effect");
}

}  // namespace quelo::cli
