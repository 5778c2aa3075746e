#include "cli/host/channel_parallel_effect.h"

#include <algorithm>
#include <utility>

namespace quelo::cli {

namespace {

constexpr int kFramesPerHandOver = 16384;

}  // namespace

// One group: its instance renders channels [first, first + count) of each
// slice from its own input copy into its own ring of rendered frames.
struct ChannelParallelEffect::Group {
  AudioEffect* effect = nullptr;
  int first = 0;
  int count = 0;
  int frames = 0;      // of the slice handed over
  int innerSlice = 1;  // the instance's largest slice
  std::vector<std::vector<float>> input, rendered;  // per channel: a slice, and a ring of two
  std::vector<const float*> inputPointers;
  std::vector<float*> outputPointers;
  int64_t ringStart = 0, ringFill = 0;  // in frames
  WorkerPool::TaskHandle task;  // rendering the slice handed over
  int worker = -1;              // of the pool, that rendered the last slice

  void Render() {
    const auto size = static_cast<int64_t>(rendered[0].size());
    const int64_t end = (ringStart + ringFill) % size;
    // The ring holds two slices, so a slice never wraps inside it when
    // every slice has the full size (as the tool's do); a shorter one
    // may, and is rendered aside and copied in.
    if (end + frames <= size) {
      for (int offset = 0; offset < frames; offset += innerSlice) {
        const int part = std::min(innerSlice, frames - offset);
        for (int c = 0; c < count; ++c) {
          inputPointers[c] = input[c].data() + offset;
          outputPointers[c] = rendered[c].data() + end + offset;
        }
        effect->Process(inputPointers.data(), outputPointers.data(), part);
      }
    } else {
      RenderWrapping(end, size);
    }
    ringFill += frames;
  }

  void RenderWrapping(int64_t end, int64_t size) {
    std::vector<std::vector<float>> out(count, std::vector<float>(frames));
    std::vector<float*> pointers(count);
    for (int offset = 0; offset < frames; offset += innerSlice) {
      const int part = std::min(innerSlice, frames - offset);
      for (int c = 0; c < count; ++c) {
        inputPointers[c] = input[c].data() + offset;
        pointers[c] = out[c].data() + offset;
      }
      effect->Process(inputPointers.data(), pointers.data(), part);
    }
    for (int c = 0; c < count; ++c)
      for (int f = 0; f < frames; ++f) rendered[c][(end + f) % size] = out[c][f];
  }

  // Moves `taken` rendered frames of each channel out to output[first ...]:
  // those up to the ring's end, then those from its start.
  void TakeOut(float* const* output, int taken) {
    const auto size = static_cast<int64_t>(rendered[0].size());
    const int64_t beforeWrap = std::min<int64_t>(taken, size - ringStart);
    for (int c = 0; c < count; ++c) {
      const float* ring = rendered[c].data();
      std::copy_n(ring + ringStart, beforeWrap, output[first + c]);
      std::copy_n(ring, taken - beforeWrap, output[first + c] + beforeWrap);
    }
    ringStart = (ringStart + taken) % size;
    ringFill -= taken;
  }
};

ChannelParallelEffect::ChannelParallelEffect(Factory makeInstance, WorkerPool& pool)
    : makeInstance_(std::move(makeInstance)), pool_(pool) {}

ChannelParallelEffect::~ChannelParallelEffect() { StopWorkers(); }

void ChannelParallelEffect::StopWorkers() {
  WaitForWorkers();
  groups_.clear();
  failure_ = nullptr;
}

// Every group's task, the first failure kept (each is waited for before
// anything is thrown: none may still use the buffers).
void ChannelParallelEffect::WaitForWorkers() {
  if (!running_) return;
  for (auto& group : groups_) {
    const WorkerPool::TaskHandle task = std::exchange(group->task, nullptr);
    try {
      WorkerPool::Wait(task);
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
    group->worker = WorkerPool::RanOn(task);
  }
  running_ = false;
}

void ChannelParallelEffect::Prepare(double sampleRate, int channels) {
  StopWorkers();
  channels_ = channels;
  const int groups = std::max(1, std::min(pool_.Threads(), channels));
  while (static_cast<int>(instances_.size()) < groups) {
    instances_.push_back(makeInstance_());
    if (fundamental_) instances_.back()->SetFundamental(*fundamental_);
    instances_.back()->SetGuide(guide_);
  }
  slice_ = 0;
  for (int g = 0, first = 0; g < groups; ++g) {
    auto group = std::make_unique<Group>();
    group->effect = instances_[g].get();
    group->first = first;
    group->count = channels / groups + (g < channels % groups ? 1 : 0);
    first += group->count;
    group->effect->Prepare(sampleRate, group->count);
    slice_ = slice_ == 0 ? group->effect->MaxFramesPerSlice() : std::min(slice_, group->effect->MaxFramesPerSlice());
    groups_.push_back(std::move(group));
  }
  slice_ = std::max(slice_, 1);
  if (groups == 1) return;  // rendered on the caller's thread
  // Each hand-over to the workers costs two thread switches: slices of
  // several inner slices, about kFramesPerHandOver frames, keep them rare.
  const int inner = slice_;
  slice_ = inner * std::max(1, (kFramesPerHandOver + inner - 1) / inner);
  for (auto& group : groups_) {
    group->innerSlice = inner;
    group->input.assign(group->count, std::vector<float>(slice_));
    group->rendered.assign(group->count, std::vector<float>(2 * size_t(slice_), 0.0f));
    group->inputPointers.resize(group->count);
    group->outputPointers.resize(group->count);
    for (int c = 0; c < group->count; ++c) group->inputPointers[c] = group->input[c].data();
    group->ringFill = slice_;  // the slice of delay, silent
  }
}

int64_t ChannelParallelEffect::DelayFrames() const {
  if (groups_.empty()) return 0;
  const int64_t inner = groups_[0]->effect->DelayFrames();
  return groups_.size() == 1 ? inner : inner + slice_;
}

int64_t ChannelParallelEffect::PipelineFrames() const { return groups_.size() > 1 ? slice_ : 0; }

void ChannelParallelEffect::Process(const float* const* input, float* const* output, int frames) {
  if (groups_.size() == 1) {
    groups_[0]->effect->Process(input, output, frames);
    return;
  }
  WaitForWorkers();
  if (failure_) std::rethrow_exception(failure_);
  for (auto& group : groups_) {
    group->TakeOut(output, frames);
    for (int c = 0; c < group->count; ++c) std::copy_n(input[group->first + c], frames, group->input[c].data());
    group->frames = frames;
  }
  // Each group where it ran last, while that worker is free: its
  // processors' state is still in that core's cache.
  for (auto& group : groups_) group->task = pool_.Submit([g = group.get()] { g->Render(); }, group->worker);
  running_ = true;
}

void ChannelParallelEffect::RestartWithWhatWasLearned() {
  WaitForWorkers();
  if (failure_) std::rethrow_exception(failure_);
  for (auto& group : groups_) {
    group->effect->RestartWithWhatWasLearned();
    if (groups_.size() == 1) continue;
    for (auto& ring : group->rendered) std::fill(ring.begin(), ring.end(), 0.0f);
    group->ringStart = 0;
    group->ringFill = slice_;
  }
}

void ChannelParallelEffect::SetFundamental(float hz) {
  WaitForWorkers();
  fundamental_ = hz;
  for (auto& instance : instances_) instance->SetFundamental(hz);
}

void ChannelParallelEffect::SetGuide(const DroneGuide* guide) {
  WaitForWorkers();
  guide_ = guide;
  for (auto& instance : instances_) instance->SetGuide(guide);
}

}  // namespace quelo::cli
