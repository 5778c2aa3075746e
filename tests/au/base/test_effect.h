// A small effect on the base services for testing them: parameter 0 of
// the global element is a gain (default 1) that each channel's kernel
// applies; the kernels log their calls. Register it with
// RegisterTestEffect() and open it with TestHost.
#pragma once

#include <vector>

#include "au/base/au_effect_base.h"
#include "cpu/denormal_guard.h"

namespace quelo::test {

struct KernelCall {
  UInt32 channel;
  UInt32 frames;
  bool silenceIn;
  uint64_t floatMode;  // the denormal control register during the call
};

class TestEffect : public AUEffectBase {
 public:
  explicit TestEffect(ComponentInstance instance);
  ~TestEffect() override;

  std::unique_ptr<AUKernelBase> NewKernel() override;

  // What the kernels did, in order.
  std::vector<KernelCall> calls;
  int resets = 0;
  int kernelsAlive = 0;
  // When set, kernels clear the silence flag whatever they write.
  bool kernelsClearSilence = false;
};

Component RegisterTestEffect();

// "kernel deleted" and "unit deleted", in the order they happened.
std::vector<const char*>& LifecycleLog();

}  // namespace quelo::test
