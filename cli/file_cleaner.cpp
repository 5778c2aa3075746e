#include "cli/file_cleaner.h"

#include <malloc.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "cli/analysis/harmonic_series_finder.h"
#include "cli/files/ogg_serial.h"
#include "cli/files/output_format.h"
#include "cli/files/safe_output.h"
#include "cli/files/sound_file.h"
#include "cli/files/tag_copy.h"
#include "cli/host/background_worker.h"
#include "cli/report/drone_plot.h"
#include "dsp/analysis/first_pass.h"
#include "dsp/effect_settings.h"
#include "dsp/frame_geometry.h"
#include "dsp/processor_memory.h"

namespace quelo::cli {
namespace {

// The offline start: what the effect hears before it starts again (a few
// seconds suit the tracking method, which admits a steady drone within
// about 0.5 s), and at most this many samples of it kept.
constexpr double kLearningSeconds = 4.0;
constexpr int64_t kMostLearnedSamples = int64_t{16} << 20;

// Renders the picture for `path` and writes it into `pending` (its
// temporary); the caller commits. Throws FileError.
void WriteDronePlot(const DroneReport& report, const std::string& path, PendingOutput& pending) {
  const std::string bytes = RenderDronePlot(report, PlotFormatFor(path));
  const int fd = pending.ReleaseDescriptor();
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string reason = std::strerror(n < 0 ? errno : ENOSPC);
      ::close(fd);
      throw FileError(path + ": the picture cannot be written (" + reason + ")");
    }
    written += size_t(n);
  }
  if (::close(fd) != 0) throw FileError(path + ": the picture cannot be written (" + std::strerror(errno) + ")");
}

// Whether libsndfile's strings go after the samples (see
// CopyMetadataFrom): where the tags are saved again once the file is
// complete, which would move every sample to put them there. Not in a float
// WAV, whose header libsndfile pads to the room it first kept for a PEAK
// chunk unless strings ahead of the samples fill it.
bool StringsAfterSamples(const SoundFileReader& source, int format) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) return false;
  return CopyTagsRewritesWav(source.ReopenablePath(), source.Format(), format);
}

// A file being written under a temporary name until it is complete, then
// put in place with the other outputs of its input (CommitTogether).
// Its metadata: what libsndfile carries before the samples, the other tags
// once it is complete.
struct OutputFile {
  const SoundFileReader& input;
  std::string name;
  int fileFormat;
  PendingOutput pending;
  SoundFileWriter writer;
  std::optional<std::string> tagsNotCopied;  // once complete

  OutputFile(const std::string& path, int format, const SoundFileReader& source, bool overwrite)
      : input(source),
        name(path),
        fileFormat(format),
        pending(path, overwrite),
        writer(pending.ReleaseDescriptor(), path, format, source.Channels(), source.SampleRate()) {
    writer.CopyMetadataFrom(source, StringsAfterSamples(source, format));
  }
  // Closes, tags and checks the file, still under its temporary name.
  void Complete() {
    writer.Close();
    pending.CheckStillThere();
    tagsNotCopied = CopyTags(input.ReopenablePath(), input.Format(), pending.TemporaryPath(), fileFormat, name);
    if ((fileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG) NumberOggStreams(pending.TemporaryPath());
    CheckReadsBackAsWritten(pending.TemporaryPath(), writer, name);
  }
};

// The container follows the name's extension, else `type` (-t).
int FormatFor(const std::string& path, const std::string& type, const SoundFileReader& input) {
  auto major = MajorFormatForPath(path);
  if (!major && !type.empty()) major = MajorFormatForPath("output." + type);
  if (!major && IsStandardStream(path)) throw FileError("standard output: needs -t TYPE (wav, flac, au, raw, ...)");
  if (!major)
    throw FileError(path + ": unknown output format (use an extension such as .wav, .flac, .aiff, or -t TYPE)");
  const int container = ContainerFor(*major, input.MajorFormat());
  const auto format = OutputFormat(container, input.Subtype(), input.Channels(), input.SampleRate());
  if (!format) throw FileError(path + ": " + RefusalReason(container, input.Channels(), input.SampleRate()));
  return *format;
}

std::string Bytes(int64_t bytes) {
  char text[32];
  if (bytes >= (int64_t{1} << 30))
    std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / double(int64_t{1} << 30));
  else
    std::snprintf(text, sizeof text, "%lld MiB", static_cast<long long>(bytes >> 20));
  return text;
}

// Refuses, before any output exists, what the effect cannot be prepared
// for: a rate no processor serves, or more processor memory than the bound.
void CheckTheEffectServes(const std::string& path, const SoundFileReader& input) {
  const std::string stream = std::to_string(input.Channels()) + (input.Channels() == 1 ? " channel" : " channels") +
                             " at " + std::to_string(input.SampleRate()) + " Hz";
  if (!IsSupportedSampleRate(input.SampleRate()))
    throw FileError(path + ": a sample rate of " + std::to_string(input.SampleRate()) +
                    " Hz is outside what the effect serves (about 61 Hz to 8 MHz)");
  if (!FitsEffectMemory(input.Channels(), input.SampleRate()))
    throw FileError(path + ": " + stream + " is too large for the effect (it would need " +
                    Bytes(EffectMemoryBytes(input.Channels(), input.SampleRate())) + ", at most " +
                    Bytes(kMaxEffectMemoryBytes) + ")");
}

// Input frames kept until the aligned output frame of the same time exists
// (for the residue).
class FrameQueue {
 public:
  FrameQueue(int channels, int64_t capacity) : channels_(channels), samples_(capacity * channels) {}
  // Appends `count` interleaved frames, in at most two spans of the ring.
  void Push(const float* frames, int64_t count) {
    const size_t samples = size_t(count) * channels_, beforeWrap = std::min(samples, samples_.size() - tail_);
    std::copy_n(frames, beforeWrap, &samples_[tail_]);
    std::copy_n(frames + beforeWrap, samples - beforeWrap, samples_.data());
    tail_ = (tail_ + samples) % samples_.size();
  }
  const float* Pop() {
    const float* frame = &samples_[head_];
    head_ = (head_ + channels_) % samples_.size();
    return frame;
  }
  // Takes the `count` oldest frames out into `into`.
  void Pop(float* into, int64_t count) {
    const size_t samples = size_t(count) * channels_, beforeWrap = std::min(samples, samples_.size() - head_);
    std::copy_n(&samples_[head_], beforeWrap, into);
    std::copy_n(samples_.data(), samples - beforeWrap, into + beforeWrap);
    head_ = (head_ + samples) % samples_.size();
  }

 private:
  int channels_;
  std::vector<float> samples_;
  size_t head_ = 0, tail_ = 0;
};

// The series finder's memory grows with the rate (its frame stops growing at
// 192 kHz, its blocks do not) and with its channels: it looks at the first
// two, up to that rate.
constexpr int kFinderChannels = 2;
constexpr int kFinderHighestRate = 192000;

// The frames measured: all for the report and the picture, the first
// seconds for the warning alone (a bounded cost whatever the file's length).
int64_t MeasuredFrames(const CleanJob& job, const SoundFileReader& input) {
  if (job.report || !job.plot.empty()) return INT64_MAX;
  return int64_t(kWarningCheckSeconds * input.SampleRate());
}

DroneAnalysisSettings AnalysisSettings(const CleanJob& job, const SoundFileReader& input) {
  DroneAnalysisSettings settings;
  settings.sampleRate = input.SampleRate();
  settings.channels = input.Channels();
  settings.expectedFrames = input.Frames();
  settings.fundamentalHz = job.fundamentalHz;
  settings.treatedBelowHz = job.method.TreatedBelowHz(input.SampleRate());
  settings.analysedFrames = MeasuredFrames(job, input);
  settings.spectra = !job.plot.empty();
  return settings;
}

// The steadiest harmonic series of the first `frames` frames of the file at
// `path`, over its first `mostChannels` channels.
std::optional<HarmonicSeries> SteadiestSeries(const std::string& path, const RawInput& raw, int64_t frames = INT64_MAX,
                                              int mostChannels = INT32_MAX) {
  SoundFileReader reader(path, raw.Info());
  const int channels = reader.Channels(), kept = std::min(channels, mostChannels);
  HarmonicSeriesFinder finder(reader.SampleRate(), kept);
  constexpr int64_t kBlock = 16384;
  std::vector<float> block(size_t(kBlock) * channels), firstChannels(channels == kept ? 0 : size_t(kBlock) * kept);
  for (int64_t left = frames; left > 0;) {
    const int64_t got = reader.Read(block.data(), std::min(kBlock, left));
    if (got == 0) break;
    left -= got;
    if (channels == kept) {
      finder.Add(block.data(), got);
      continue;
    }
    for (int64_t f = 0; f < got; ++f)
      for (int c = 0; c < kept; ++c) firstChannels[f * kept + c] = block[f * channels + c];
    finder.Add(firstChannels.data(), got);
  }
  return finder.Strongest();
}

// The tool's first pass (dsp/analysis/first_pass.h) over the whole file at
// `path` within `range`: where the drone is, frame by frame, for the
// tracking method's second pass to follow. A file that stops decoding is
// analysed as far as it decodes; the cleaning then says what failed, under
// the input's own name.
DroneGuide FirstPass(const std::string& path, const RawInput& raw, const FirstPassRange& range) {
  SoundFileReader reader(path, raw.Info());
  DroneFirstPass pass(reader.SampleRate(), reader.Channels(), range);
  constexpr int64_t kBlock = 16384;
  std::vector<float> block(size_t(kBlock) * reader.Channels());
  try {
    while (const int64_t got = reader.Read(block.data(), kBlock)) pass.Add(block.data(), got);
  } catch (const FileError&) {
  }
  return pass.Finish();
}

FirstPassFound FoundBy(const DroneGuide& guide) {
  return {guide.Spans(), guide.LowestHz(), guide.MedianHz(), guide.HighestHz()};
}

// What --fundamental auto names from a first pass over the whole range:
// the median fundamental, and the harmonics below the analysed top present
// in at least half of the drone's frames. None where it found no drone.
std::optional<HarmonicSeries> SeriesFoundBy(const DroneGuide& guide) {
  if (!guide.Found()) return std::nullopt;
  HarmonicSeries series;
  series.fundamentalHz = guide.MedianHz();
  std::vector<int64_t> present;
  int64_t frames = 0;
  for (int64_t m = 0; m < guide.Frames(); ++m) {
    const GuideFrame frame = guide.At(guide.FirstSeconds() + double(m) * guide.FrameSeconds());
    if (!frame.drone) continue;
    ++frames;
    present.resize(std::max<size_t>(present.size(), size_t(frame.harmonicCount)), 0);
    for (int64_t n = 0; n < frame.harmonicCount; ++n) present[n] += frame.harmonics[n];
  }
  series.harmonics = std::max(1, int(std::floor(guide.TopHz() / series.fundamentalHz)));
  for (int n = 0; n < series.harmonics && n < int(present.size()); ++n)
    series.steadyHarmonics += 2 * present[n] >= frames ? 1 : 0;
  series.steadiness = 1.0;
  return series;
}

// The tracking method cleaning a file from its start takes two passes: the
// first over the whole file, then the cleaning guided by it.
bool TakesTwoPasses(const CleanJob& job) { return job.method.name == "tracking" && job.learnFirst; }

// Lends the effect a guide for one cleaning, and takes it back.
class GuidedEffect {
 public:
  GuidedEffect(AudioEffect& effect, const DroneGuide& guide) : effect_(effect) { effect_.SetGuide(&guide); }
  ~GuidedEffect() { effect_.SetGuide(nullptr); }
  GuidedEffect(const GuidedEffect&) = delete;
  GuidedEffect& operator=(const GuidedEffect&) = delete;

 private:
  AudioEffect& effect_;
};

// What the measurement takes of one slice: the aligned input and output
// frames.
struct MeasuredSlice {
  std::vector<float> input, output;
  int64_t frames = 0;
};

// One pass over the file: the raw stream r = 0, 1, ... lags the input by
// `delay`; aligned output frame t is raw frame t + delay.
//
// The effect first hears the file's first seconds and restarts with what it
// learned (the offline start), so the output is free of the drone from its
// first frame; those frames are kept and fed again. A pass through (a
// search that found no drone) writes the input unchanged.
class CleaningPass {
 public:
  CleaningPass(const CleanJob& job, AudioEffect& effect, SoundFileReader& input, bool passThrough,
               std::optional<FirstPassFound> firstPass = std::nullopt)
      : job_(job),
        effect_(effect),
        input_(input),
        channels_(input.Channels()),
        passThrough_(passThrough),
        firstPass_(std::move(firstPass)) {}

  CleanOutcome Run(const ProgressFunction& progress) {
    // Formats first, then the effect: no output file exists until both are
    // known to work.
    const int outputFormat = job_.output.empty() ? 0 : FormatFor(job_.output, job_.outputType, input_);
    const int residueFormat = job_.residue.empty() ? 0 : FormatFor(job_.residue, job_.outputType, input_);
    effect_.Prepare(input_.SampleRate(), channels_);
    OpenOutputs(outputFormat, residueFormat);
    delay_ = passThrough_ ? 0 : effect_.DelayFrames();
    pipeline_ = passThrough_ ? 0 : effect_.PipelineFrames();
    slice_ = effect_.MaxFramesPerSlice();
    Allocate();
    if (!passThrough_ && job_.learnFirst) LearnFromTheStart();
    while (!Done()) {
      const int frames = ReadSlice();
      RenderSlice(frames);
      if (progress) progress(inputFrames_, input_.Frames(), input_.SampleRate());
    }
    return Finish();
  }

 private:
  // The aligned stream feeds an aligned output, its residue and the
  // measurement of the drone.
  bool Measures() const { return job_.measure || job_.report || !job_.plot.empty(); }
  bool NeedsAligned() const { return !job_.keepLatency || Measures(); }
  bool Done() const {
    if (!inputEnded_) return false;
    const bool rawDone = !job_.keepLatency || raw_ - pipeline_ >= inputFrames_;
    const bool alignedDone = !NeedsAligned() || raw_ - delay_ >= inputFrames_;
    return rawDone && alignedDone;
  }

  void OpenOutputs(int outputFormat, int residueFormat) {
    if (!job_.output.empty()) output_ = std::make_unique<OutputFile>(job_.output, outputFormat, input_, job_.overwrite);
    if (!job_.residue.empty())
      residue_ = std::make_unique<OutputFile>(job_.residue, residueFormat, input_, job_.overwrite);
    if (!job_.plot.empty()) plot_ = std::make_unique<PendingOutput>(job_.plot, job_.overwrite);
  }

  void Allocate() {
    interleaved_.assign(size_t(slice_) * channels_, 0.0f);
    planarIn_.assign(channels_, std::vector<float>(slice_));
    planarOut_.assign(channels_, std::vector<float>(slice_));
    for (int c = 0; c < channels_; ++c) {
      inPointers_.push_back(planarIn_[c].data());
      outPointers_.push_back(planarOut_[c].data());
    }
    pending_ = std::make_unique<FrameQueue>(channels_, delay_ + slice_ + 1);
    for (auto* block : {&outBlock_, &residueBlock_}) block->assign(size_t(slice_) * channels_, 0.0f);
    if (Measures()) {
      measured_ = std::make_unique<FrameQueue>(channels_, delay_ + slice_ + 1);
      measuredSlice_.input.assign(size_t(slice_) * channels_, 0.0f);
      measuredSlice_.output.assign(size_t(slice_) * channels_, 0.0f);
      // The analyser is made on the measurement's thread too, and belongs
      // to it until it has finished. The series finder (none where the
      // series was searched already) reads the file on a thread of its own
      // beside the pass; over the first seconds alone it starts once the
      // analyser has measured them and released its windows, so that the
      // two never hold their memory at once (StartFindingAfterTheWindows).
      const bool findsSeries = !job_.findFundamental && input_.SampleRate() <= kFinderHighestRate;
      measuredFrames_ = MeasuredFrames(job_, input_);
      findsAfterTheWindows_ = findsSeries && measuredFrames_ != INT64_MAX;
      if (findsSeries && !findsAfterTheWindows_) StartFinding();
      measuring_ = std::make_unique<BackgroundWorker>();
      measuring_->Start([this, settings = AnalysisSettings(job_, input_)] {
        analyser_ = std::make_unique<DroneAnalyser>(settings);
      });
    }
  }

  // Feeds the effect the first seconds (or the whole of a shorter file),
  // keeping them to be read again, then restarts it.
  void LearnFromTheStart() {
    const int64_t wanted = std::min<int64_t>(int64_t(kLearningSeconds * input_.SampleRate()),
                                             kMostLearnedSamples / channels_);
    learned_.resize(size_t(wanted) * channels_);
    // Read a slice at a time, so that the effect starts on the first while
    // the next is read.
    for (learnedFrames_ = 0; learnedFrames_ < wanted;) {
      float* slice = learned_.data() + learnedFrames_ * channels_;
      const int frames = int(input_.Read(slice, std::min<int64_t>(slice_, wanted - learnedFrames_)));
      if (frames == 0) break;
      learnedFrames_ += frames;
      for (int c = 0; c < channels_; ++c)
        for (int f = 0; f < frames; ++f) planarIn_[c][f] = slice[size_t(f) * channels_ + c];
      effect_.Process(inPointers_.data(), outPointers_.data(), frames);
    }
    effect_.RestartWithWhatWasLearned();
  }

  // Up to `frames` frames of input: those learned from first, then the file.
  int64_t ReadInput(float* interleaved, int64_t frames) {
    const int64_t replayed = std::min<int64_t>(frames, learnedFrames_ - replayed_);
    std::copy_n(learned_.begin() + replayed_ * channels_, replayed * channels_, interleaved);
    replayed_ += replayed;
    if (replayed == frames) return frames;
    return replayed + input_.Read(interleaved + replayed * channels_, frames - replayed);
  }

  // Reads the next slice of input, zeros once the file has ended.
  int ReadSlice() {
    int64_t got = 0;
    if (!inputEnded_) {
      got = ReadInput(interleaved_.data(), slice_);
      inputEnded_ = got < slice_;
      inputFrames_ += got;
      if (residue_)
        pending_->Push(interleaved_.data(), got);
      if (measured_)
        measured_->Push(interleaved_.data(), got);
    }
    std::fill(interleaved_.begin() + got * channels_, interleaved_.end(), 0.0f);
    for (int c = 0; c < channels_; ++c) {
      const float* from = interleaved_.data() + c;
      float* to = planarIn_[c].data();
      for (int f = 0; f < slice_; ++f) to[f] = from[size_t(f) * channels_];
    }
    return slice_;
  }

  // With --keep-latency the output and the residue are the raw stream and
  // the input delayed as much minus it (zeros before the delay); otherwise
  // both are aligned with the input.
  void RenderSlice(int frames) {
    if (passThrough_)
      for (int c = 0; c < channels_; ++c) std::copy_n(planarIn_[c].begin(), frames, planarOut_[c].begin());
    else
      effect_.Process(inPointers_.data(), outPointers_.data(), frames);
    // The slice's raw frames r in [raw_, raw_ + frames) that are written
    // (the raw stream starts after the effect's pipelining frames), and
    // those that have an aligned time t = r - delay_ within the input: each
    // a run of the slice's frames.
    const auto [rawFrom, rawTo] = job_.keepLatency ? Run(pipeline_, frames) : std::pair<int, int>{0, 0};
    const auto [alignedFrom, alignedTo] = NeedsAligned() ? Run(delay_, frames) : std::pair<int, int>{0, 0};
    const int outFrom = job_.keepLatency ? rawFrom : alignedFrom, outTo = job_.keepLatency ? rawTo : alignedTo;
    const int64_t written = outTo - outFrom, aligned = alignedTo - alignedFrom;
    if (residue_)
      for (int f = outFrom; f < outTo; ++f) SubtractFromInput(f, !job_.keepLatency || raw_ + f >= delay_, f - outFrom);
    if (output_) Interleave(outFrom, outTo, outBlock_);
    if (measuring_) {
      // The measurement of the last slice ran beside this one's rendering;
      // its buffers are refilled once it has finished.
      measuring_->Finish();
      StartFindingAfterTheWindows();
      measured_->Pop(measuredSlice_.input.data(), aligned);
      Interleave(alignedFrom, alignedTo, measuredSlice_.output);
      measuredSlice_.frames = aligned;
      handedOver_ += aligned;
      measuring_->Start([this] {
        analyser_->Add(measuredSlice_.input.data(), measuredSlice_.output.data(), measuredSlice_.frames);
      });
    }
    raw_ += frames;
    if (output_) output_->writer.Write(outBlock_.data(), written);
    if (residue_) residue_->writer.Write(residueBlock_.data(), written);
  }

  // The frames f of a slice of `frames` whose raw frame raw_ + f lies `lag`
  // or more frames in, and less than the input's length past that once it
  // is known.
  std::pair<int, int> Run(int64_t lag, int frames) const {
    const int64_t end = inputEnded_ ? lag + inputFrames_ : INT64_MAX;
    const auto within = [&](int64_t r) { return int(std::clamp<int64_t>(r - raw_, 0, frames)); };
    return {within(lag), std::max(within(lag), within(end))};
  }

  // Rendered frames [from, to) into `block`, interleaved from its start.
  void Interleave(int from, int to, std::vector<float>& block) const {
    for (int c = 0; c < channels_; ++c) {
      const float* rendered = planarOut_[c].data();
      float* into = block.data() + c;
      for (int f = from; f < to; ++f) into[size_t(f - from) * channels_] = rendered[f];
    }
  }

  void StartFinding() {
    finding_ = std::make_unique<BackgroundWorker>();
    finding_->Start([this, path = input_.ReopenablePath(), frames = measuredFrames_] { FindSeries(path, frames); });
  }

  // Once the measurement has finished with every frame its windows cover,
  // and the memory they released went back to the system (the allocator
  // would keep most of it).
  void StartFindingAfterTheWindows() {
    if (!findsAfterTheWindows_ || finding_ || handedOver_ < measuredFrames_) return;
    malloc_trim(0);
    StartFinding();
  }

  // The series finder reads the first frames of the file at `path` (their
  // first kFinderChannels channels) through a reader of its own: it needs no
  // rendered frame. Its answer is kept, its memory released.
  void FindSeries(const std::string& path, int64_t frames) {
    steadiest_ = SteadiestSeries(path, job_.raw, frames, kFinderChannels);
    seriesSearched_ = true;
  }

  // Residue frame `index`: the input of that time (none before the raw
  // stream's delay) minus rendered frame `f`.
  void SubtractFromInput(int f, bool hasInput, int64_t index) {
    const float* in = hasInput ? pending_->Pop() : nullptr;
    const size_t at = size_t(index) * channels_;
    for (int c = 0; c < channels_; ++c) residueBlock_[at + c] = (in ? in[c] : 0.0f) - planarOut_[c][f];
  }

  CleanOutcome Finish() {
    if (measuring_) {
      measuring_->Finish();
      report_ = DroneReport{std::filesystem::path(input_.Path()).filename().string(), job_.method.name,
                            analyser_->Finish(), std::nullopt, firstPass_};
      analyser_.reset();
      // A stream shorter than the windows' span is searched now.
      if (findsAfterTheWindows_ && !finding_) FindSeries(input_.ReopenablePath(), measuredFrames_);
      if (finding_) finding_->Finish();
      if (seriesSearched_) report_->otherSeriesHz = OtherSeries(report_->analysis, steadiest_);
    }
    // Every output complete and checked, then all put in place at once:
    // a failure of any leaves none of them.
    if (plot_) WriteDronePlot(*report_, job_.plot, *plot_);
    std::vector<PendingOutput*> outputs;
    for (OutputFile* file : {output_.get(), residue_.get()})
      if (file) {
        file->Complete();
        outputs.push_back(&file->pending);
      }
    if (plot_) outputs.push_back(plot_.get());
    CommitTogether(outputs);
    CleanOutcome outcome;
    outcome.frames = inputFrames_;
    if (const auto promised = input_.PromisedFrames()) outcome.missingFrames = std::max<int64_t>(*promised - inputFrames_, 0);
    outcome.endMissing = input_.CutShort() && outcome.missingFrames == 0;
    outcome.sampleRate = input_.SampleRate();
    outcome.channels = channels_;
    if (output_) outcome.clippedSamples = output_->writer.ClippedSamples();
    if (residue_) outcome.residueClippedSamples = residue_->writer.ClippedSamples();
    for (const auto* file : {output_.get(), residue_.get()})
      if (file && file->tagsNotCopied) outcome.tagsNotCopied.push_back(*file->tagsNotCopied);
    outcome.report = std::move(report_);
    return outcome;
  }

  const CleanJob& job_;
  AudioEffect& effect_;
  SoundFileReader& input_;
  const int channels_;
  const bool passThrough_;
  const std::optional<FirstPassFound> firstPass_;
  std::vector<float> learned_;  // the first frames, interleaved
  int64_t learnedFrames_ = 0, replayed_ = 0;
  int64_t delay_ = 0;
  int64_t pipeline_ = 0;  // frames of delay_ that are not the effect's latency
  int slice_ = 0;
  bool inputEnded_ = false;
  int64_t inputFrames_ = 0;  // read so far
  int64_t raw_ = 0;          // raw frames rendered so far
  std::unique_ptr<OutputFile> output_, residue_;
  std::unique_ptr<FrameQueue> pending_, measured_;  // input for the residue, for the measurement
  std::unique_ptr<PendingOutput> plot_;
  std::unique_ptr<DroneAnalyser> analyser_;
  int64_t measuredFrames_ = 0;  // the frames the windows and the series finder cover
  int64_t handedOver_ = 0;      // aligned frames handed to the measurement
  bool findsAfterTheWindows_ = false;
  std::optional<HarmonicSeries> steadiest_;  // the series finder's answer, once seriesSearched_
  bool seriesSearched_ = false;
  std::vector<float> interleaved_, outBlock_, residueBlock_;
  std::vector<std::vector<float>> planarIn_, planarOut_;
  std::vector<float*> inPointers_, outPointers_;
  std::optional<DroneReport> report_;
  MeasuredSlice measuredSlice_;  // being measured, or refilled
  // Last: stopped before what their tasks use.
  std::unique_ptr<BackgroundWorker> measuring_, finding_;
};

}  // namespace

CleanOutcome CleanFile(const CleanJob& job, AudioEffect& effect, const ProgressFunction& progress) {
  SoundFileReader input(job.input, job.raw.Info());
  CheckTheEffectServes(job.input, input);
  if (!job.output.empty()) CheckOutputPath(job.input, job.output, job.overwrite);
  if (!job.residue.empty()) {
    CheckOutputPath(job.input, job.residue, job.overwrite);
    if (!job.output.empty() && SameFile(job.output, job.residue))
      throw FileError(job.residue + ": is also the output file");
  }
  if (!job.plot.empty()) {
    CheckOutputPath(job.input, job.plot, job.overwrite);
    if ((!job.output.empty() && SameFile(job.output, job.plot)) || (!job.residue.empty() && SameFile(job.residue, job.plot)))
      throw FileError(job.plot + ": is also an audio output");
    PlotFormatFor(job.plot);  // throws on an unknown extension, before any output exists
  }
  try {
    if (!job.findFundamental && !TakesTwoPasses(job)) return CleaningPass(job, effect, input, false).Run(progress);
    if (!job.findFundamental) {
      const DroneGuide guide = FirstPass(input.ReopenablePath(), job.raw, RangeAbout(job.fundamentalHz));
      const GuidedEffect guided(effect, guide);
      return CleaningPass(job, effect, input, false, FoundBy(guide)).Run(progress);
    }
    // --fundamental auto: the same first pass over the whole range names
    // the fundamental, and guides the cleaning at it.
    const DroneGuide guide = FirstPass(input.ReopenablePath(), job.raw, {kLowestFundamental, kHighestFundamental});
    const std::optional<HarmonicSeries> series = SeriesFoundBy(guide);
    CleanJob found = job;
    if (series) {
      found.fundamentalHz = series->fundamentalHz;
      effect.SetFundamental(float(series->fundamentalHz));
    } else {
      found.method = DroneMethod{"none", false, true};
    }
    std::optional<GuidedEffect> guided;
    std::optional<FirstPassFound> firstPass;
    if (series && TakesTwoPasses(found)) {
      guided.emplace(effect, guide);
      firstPass = FoundBy(guide);
    }
    CleanOutcome outcome = CleaningPass(found, effect, input, !series, firstPass).Run(progress);
    outcome.series = series;
    return outcome;
  } catch (const EffectError& error) {
    // The effect's own words say what failed, not on which file.
    throw EffectError(job.input + ": " + error.what());
  }
}

}  // namespace quelo::cli
