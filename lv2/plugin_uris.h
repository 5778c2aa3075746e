// Identifiers of the plug-ins in the quelo.lv2 bundle. They are published:
// hosts store them in sessions, so they never change.
#pragma once

namespace quelo::lv2 {

inline constexpr const char* kMonoUri = "https://quelo.invalid/plugins/quelo#mono";
inline constexpr const char* kStereoUri = "https://quelo.invalid/plugins/quelo#stereo";

}  // namespace quelo::lv2
