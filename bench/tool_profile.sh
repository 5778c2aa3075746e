#!/usr/bin/env bash
# Where the quelo tool's time goes on a stereo 44.1 kHz file: one run under
# perf with call graphs, every thread counted, as shares of the process's
# CPU time for the parts of the work (the processor and, within it, the
# tracking stage and the transforms; the host layers around it; the
# measurement behind the check and the report; the search for another
# series; reading, writing, checking the finished output, copying tags).
# The remainder is the rest (start-up, the library, the kernel outside
# reads and writes). Not run by ./dev bench: a profile is for deciding
# which lever matters, not a figure to track.
#
#   bench/tool_profile.sh [BUILD_DIR] [SECONDS] [QUELO OPTIONS...]
#       (default: build, 60, no options: the default with the check)
set -euo pipefail

BUILD=${1:-build}
AUDIO_SECONDS=${2:-60}
shift $(($# > 2 ? 2 : $#))
QUELO=$BUILD/cli/quelo
MAKE_EXAMPLE=$BUILD/cli/quelo_make_example
[ -x "$QUELO" ] && [ -x "$MAKE_EXAMPLE" ] || { echo "tool_profile: build $QUELO first" >&2; exit 1; }
command -v perf >/dev/null || { echo "tool_profile: perf is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_EXAMPLE" "$WORK/take.wav" "$AUDIO_SECONDS" 2
start=$(date +%s.%N)
perf record -q -F 2000 --call-graph dwarf,16384 -o "$WORK/perf.data" \
  "$QUELO" "$@" -f "$WORK/take.wav" "$WORK/out.wav" >/dev/null 2>&1
wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
perf report -i "$WORK/perf.data" --children --stdio -g none --percent-limit 0 --sort symbol 2>/dev/null |
  awk '/^ *[0-9.]+%/ { sub(/%/, "", $1); name = $0; sub(/^[^]]*\] /, "", name); sub(/ {2,}.*$/, "", name)
                       print $1, name }' > "$WORK/costs"

# Inclusive share of the symbols that match (0 when none): name them so
# that none calls another.
share() {
  awk -v pattern="$1" '{ name = $0; sub(/^[^ ]+ /, "", name) } name ~ pattern { sum += $1 } END { print sum + 0 }' \
    "$WORK/costs"
}

processor=$(share '^quelo::SpectralProcessor::Process( |\\(|$)')
tracking=$(share '^quelo::TrackingSuppression::ProcessFrame( |\\(|$)')
median=$(share '^quelo::SuppressHarmonicBands( |\\(|$)')
# The complex transforms reach their kernels by tail calls.
complex=$(share '^quelo::Complex(Forward|Inverse)KernelOnPath( |\\(|$)')
real=$(share '^quelo::RealFft::(Forward|Inverse)( |\\(|$)')
render=$(share '^quelo::cli::EffectHost::Process( |\\(|$)')
measure=$(share '^quelo::cli::DroneAnalyser::(Add|Finish)( |\\(|$)')
analyser=$(share '^quelo::cli::DroneAnalyser::DroneAnalyser( |\\(|$)')
finder=$(share '^quelo::cli::HarmonicSeriesFinder::(Add|Strongest)( |\\(|$)')
read=$(share '^quelo::cli::SoundFileReader::Read( |\\(|$)')
write=$(share '^quelo::cli::SoundFileWriter::Write( |\\(|$)')
check=$(share 'CheckReadsBackAsWritten( |\\(|$)')
tags=$(share '^quelo::cli::CopyTags( |\\(|$)')

echo "quelo $* on ${AUDIO_SECONDS} s stereo 44.1 kHz: ${wall} s wall under perf (load $(cut -d' ' -f1-3 /proc/loadavg)),"
echo "shares of the CPU time of every thread, by perf call graphs:"
awk -v p="$processor" -v t="$tracking" -v m="$median" -v c="$complex" -v r="$real" -v h="$render" \
    -v me="$measure" -v an="$analyser" -v f="$finder" -v rd="$read" -v w="$write" -v ch="$check" -v tg="$tags" 'BEGIN {
  row("the processor (SpectralProcessor::Process)", p)
  row("  its suppression stage: tracking", t)
  row("  its suppression stage: median", m)
  row("every transform (processor and measurement)", c + r)
  row("the host layers around it (entry, unit, kernels)", h - p)
  row("the measurement (check, report, picture)", me + an)
  row("the search for another series", f)
  row("reading the input (decoding)", rd)
  row("writing the output (encoding)", w)
  row("checking the finished output", ch)
  row("copying tags", tg)
  row("the rest (start-up, copies, the kernel)", 100 - h - me - an - f - rd - w - ch - tg)
}
function row(label, value) { printf "  %-50s %5.1f %%\n", label, value }'
