/*
 * Implements a gain effect whose kernels write call records, counts and log entries back into the
 * unit that made them, so a test can see how the base services drive them. Each kernel gets its
 * unit by reference from NewKernel, so the unit must outlive its kernels.
 */
#include "tests/au/base/test_effect.h"

#include "au/base/component_entry.h"

namespace quelo::test {

namespace {

class GainKernel : public AUKernelBase {
 public:
  explicit GainKernel(TestEffect& unit) : AUKernelBase(unit), effect(unit) {
    ++effect.kernelsAlive;
    // Room for 4096 records up front keeps push_back in Process from allocating during a render
    // until that many calls are logged.
    effect.calls.reserve(4096);
  }
  ~GainKernel() override {
    --effect.kernelsAlive;
    LifecycleLog().push_back("kernel deleted");
  }

  void Reset() override { ++effect.resets; }

  void Process(const Float32* source, Float32* destination, UInt32 frames, UInt32,
               bool& ioSilence) override {
    // Logged before the flag can be cleared below, so the record holds the silence flag as it came
    // in.
    effect.calls.push_back(KernelCall{GetChannelNum(), frames, ioSilence, DenormalGuard::Read()});
    const Float32 gain = audioUnit.Globals()->GetParameter(0);
    for (UInt32 i = 0; i < frames; ++i) destination[i] = source[i] * gain;
    if (effect.kernelsClearSilence) ioSilence = false;
  }

 private:
  TestEffect& effect;
};

}  // namespace

TestEffect::TestEffect(ComponentInstance instance) : AUEffectBase(instance, true) {
  CreateElements();
  Globals()->UseIndexedParameters(1);
  Globals()->SetParameter(0, 1.0f);
}

TestEffect::~TestEffect() {
  // Kernels left by a unit destroyed without close still see this object.
  Cleanup();
  LifecycleLog().push_back("unit deleted");
}

std::vector<const char*>& LifecycleLog() {
  static std::vector<const char*> log;
  return log;
}

std::unique_ptr<AUKernelBase> TestEffect::NewKernel() {
  return std::make_unique<GainKernel>(*this);
}

Component RegisterTestEffect() {
  const ComponentDescription description{FourCharCodeOf("aufx"), FourCharCodeOf("tGan"),
                                         FourCharCodeOf("qTst"), 0, 0};
  return RegisterComponentEntry(description, "Test gain", &ComponentEntry<TestEffect>);
}

}  // namespace quelo::test
