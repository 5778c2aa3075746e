// The effect's settings and limits, each stated once: the processor's
// configuration, the drone it removes, and the table of settings that the
// unit, the LV2 plug-in and the tool publish.
//
// Contract
// - kSettings[i] describes SettingId i; every host names, bounds and
//   defaults a setting from its row and from nowhere else.
// - Each row has one default, defaultValue, where every host starts and
//   which hosts that offer the setting show; a row whose unit starts
//   elsewhere says so beside it (unitStart). Saved unit states leave out
//   the settings still at the unit's start.
// - Values are floats in [minimum, maximum]. An enumerated setting
//   (unit kIndexed) holds a whole number 0 ... choices.size() - 1, value i
//   being named choices[i]; its minimum is 0 and its maximum the last index.
// - Settings marked unitParameter are the unit's global parameters, with the
//   SettingId as parameter id; they come first in the table, so the ids run
//   0 ... n-1 (checked below). The others are reached some other way in the
//   unit (a property of its own).
// - Everything here is constant; reading it is real-time safe.
//
// Adding a setting, enumerated or not:
// 1. Add its SettingId before kCount and its row to kSettings, in the same
//    place (for an enumerated one, a ...Choices array of names first, in
//    the order of the values of its enum in dsp/).
// 2. The unit then publishes it through its parameter info if it is a unit
//    parameter, the tool's option reads its help text and range from the
//    row, and lv2_lilv_host_test requires the LV2 plug-ins to have a
//    control port with the row's symbol, name, range, default and, for an
//    enumerated setting, one scale point per choice: add the port to both
//    plug-ins in lv2/quelo.ttl.in and its name to lv2::ControlPort, at the
//    end (hosts keep port indices from one version to the next).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "dsp/suppression_method.h"

namespace quelo {

// The processor's configuration, which SpectralProcessor::InitForRate
// builds every host's processors with: the frame at 44.1 kHz (scaled with
// the rate, see frame_geometry.h), the frames overlapping each sample, and
// the zero padding of the transform.
inline constexpr int64_t kBaseFrameSize = 4096;
inline constexpr int64_t kOverlapFactor = 3;
inline constexpr int64_t kZeroPadFactor = 1;

// The largest and smallest frames the transform accepts (2^3 ... 2^19
// points with kZeroPadFactor 1); rates whose frame falls outside are
// refused by every host.
inline constexpr int64_t kMinFrameSize = 8;
inline constexpr int64_t kMaxFrameSize = 524288;

// The most memory all the processors of one effect instance may take, over
// its channels (computed by EffectMemoryBytes in dsp/processor_memory.h):
// 256 MiB, for example 4 channels at 5.6 MHz, 33 at 768 kHz, 132 at
// 192 kHz, 527 at 48 kHz. Every host refuses a stream beyond it (the LV2
// plug-in counting its dry delays too).
inline constexpr int64_t kMaxEffectMemoryBytes = int64_t{256} << 20;

enum class SettingId : uint32_t {
  kIntensity,
  kMethod,
  kFundamental,
  kCount
};
inline constexpr size_t kSettingCount = static_cast<size_t>(SettingId::kCount);

enum class SettingUnit {
  kLinearGain,  // a plain amount; the unit shows it as a linear gain
  kHertz,
  kIndexed,     // an enumerated setting: see choices
};

// The names of the SuppressionMethod values, in the order of the values.
inline constexpr std::array<const char*, 2> kMethodChoices = {"Median", "Tracking"};

struct SettingInfo {
  SettingId id;
  // The LV2 port symbol, the tool's long option and the name in saved
  // settings of our own: lower case, never changed once published.
  const char* symbol;
  const char* name;         // what hosts show, e.g. the unit's parameter name
  const char* description;  // one line for the tool's help and the LV2 port's rdfs:comment,
                            // without range or default
  float minimum;
  float maximum;
  float defaultValue;
  // Where the unit (and a processor no host configures) starts, when that
  // is not defaultValue: see UnitStart.
  std::optional<float> unitStart = std::nullopt;
  SettingUnit unit;
  bool unitParameter;
  std::span<const char* const> choices = {};  // kIndexed only: the name of each value
};

inline constexpr std::array<SettingInfo, kSettingCount> kSettings = {{
    {.id = SettingId::kIntensity,
     .symbol = "intensity",
     .name = "Intensity",
     .description = "How strongly to remove the drone, gentle to strongest",
     .minimum = 0.0f,
     .maximum = 1.0f,
     .defaultValue = 0.5f,
     .unit = SettingUnit::kLinearGain,
     .unitParameter = true},
    // Tracking where a host offers the choice (the LV2 plug-ins, the tool);
    // the unit starts at median and keeps it unless a host sets another, so
    // that its saved state and output stay as they were.
    {.id = SettingId::kMethod,
     .symbol = "method",
     .name = "Method",
     .description = "How to remove the drone: Tracking follows every harmonic of a drifting drone under "
                    "speech and music; Median only pulls the lower harmonics down to their neighbours' level",
     .minimum = 0.0f,
     .maximum = 1.0f,
     .defaultValue = static_cast<float>(SuppressionMethod::kTracking),
     .unitStart = static_cast<float>(SuppressionMethod::kMedian),
     .unit = SettingUnit::kIndexed,
     .unitParameter = false,
     .choices = kMethodChoices},
    {.id = SettingId::kFundamental,
     .symbol = "fundamental",
     .name = "Fundamental",
     .description = "The drone's fundamental; the tracking method follows it within 2.5 percent",
     .minimum = kLowestFundamental,
     .maximum = kHighestFundamental,
     .defaultValue = kDefaultFundamental,
     .unit = SettingUnit::kHertz,
     .unitParameter = false},
}};

constexpr const SettingInfo& Setting(SettingId id) { return kSettings[static_cast<size_t>(id)]; }

// Where the unit starts: the row's unitStart, else its default.
constexpr float UnitStart(SettingId id) { return Setting(id).unitStart.value_or(Setting(id).defaultValue); }
inline constexpr SuppressionMethod kUnitStartMethod =
    static_cast<SuppressionMethod>(static_cast<int32_t>(UnitStart(SettingId::kMethod)));

// The unit's parameters: the settings marked unitParameter.
constexpr uint32_t UnitParameterCount() {
  uint32_t count = 0;
  while (count < kSettingCount && kSettings[count].unitParameter) ++count;
  return count;
}

namespace settings_checks {
constexpr bool RowsAreInIdOrder() {
  for (size_t i = 0; i < kSettingCount; ++i)
    if (static_cast<size_t>(kSettings[i].id) != i) return false;
  return true;
}
constexpr bool UnitParametersComeFirst() {
  for (size_t i = UnitParameterCount(); i < kSettingCount; ++i)
    if (kSettings[i].unitParameter) return false;
  return true;
}
constexpr bool RangesHoldTheirDefaults() {
  for (const SettingInfo& s : kSettings) {
    if (!(s.minimum <= s.defaultValue && s.defaultValue <= s.maximum)) return false;
    if (s.unitStart && !(s.minimum <= *s.unitStart && *s.unitStart <= s.maximum)) return false;
    const bool indexed = s.unit == SettingUnit::kIndexed;
    if (indexed != !s.choices.empty()) return false;
    if (indexed && (s.minimum != 0.0f || s.maximum != static_cast<float>(s.choices.size() - 1)))
      return false;
  }
  return true;
}
}  // namespace settings_checks

static_assert(settings_checks::RowsAreInIdOrder(), "kSettings[i] must describe SettingId i");
static_assert(settings_checks::UnitParametersComeFirst(), "unit parameters must come first");
static_assert(settings_checks::RangesHoldTheirDefaults(), "a setting's range must hold its default and start");

}  // namespace quelo
