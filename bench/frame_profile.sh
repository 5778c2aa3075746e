#!/usr/bin/env bash
# Share of each step of a frame in one profiled run of quelo_frame_profile
# (one channel at 44.1 kHz): the transforms (the kernels under
# ComplexFft::Forward and Inverse, which reach them by tail calls), windowing, analysis, suppression, resynthesis and overlap-add,
# as parts of SpectralProcessor::Process. With perf: shares of time, from
# call graphs. Without a working perf: shares of executed instructions,
# from valgrind --tool=callgrind. With neither, or no symbols resolved, the
# table is skipped with a note (exit 0, so ./dev bench runs on).
#
#   bench/frame_profile.sh [BUILD_DIR] [SECONDS]     (default: build, 120)
set -euo pipefail

BUILD=${1:-build}
SECONDS_OF_AUDIO=${2:-120}
DRIVER=$BUILD/bench/quelo_frame_profile
[ -x "$DRIVER" ] || { echo "frame_profile: build $DRIVER first" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# Prints "<inclusive cost> <symbol>" lines for the steps' symbols.
perf_costs() {
  perf record -q -F 4000 --call-graph dwarf,16384 -o "$WORK/perf.data" \
    "$DRIVER" 44100 "$SECONDS_OF_AUDIO" >/dev/null 2>&1 || return 1
  perf report -i "$WORK/perf.data" --children --stdio -g none --percent-limit 0 --sort symbol 2>/dev/null |
    awk '/^ *[0-9.]+%/ { sub(/%/, "", $1); name = $0; sub(/^[^]]*\] /, "", name); sub(/ {2,}.*$/, "", name)
                         print $1, name }'
}

callgrind_costs() {
  # Instructions hardly vary from frame to frame; a short run suffices.
  valgrind --tool=callgrind --callgrind-out-file="$WORK/callgrind.out" \
    "$DRIVER" 44100 10 >/dev/null 2>&1 || return 1
  callgrind_annotate --inclusive=yes --threshold=100 "$WORK/callgrind.out" 2>/dev/null |
    awk '/^ *[0-9,]+ +\(/ { cost = $1; gsub(/,/, "", cost); name = $0; sub(/^[^)]*\) +/, "", name);
                             sub(/^[^:]*:/, "", name); print cost, name }'
}

# Inclusive cost of the first symbol that matches (0 when none).
cost_of() {
  awk -v pattern="$1" '{ name = $0; sub(/^[^ ]+ /, "", name) } name ~ pattern { print $1; exit }' "$WORK/costs" |
    grep . || echo 0
}

# A profile counts only when it resolved the processor's symbols (perf
# without them, on some kernels and containers, gives bare addresses).
profiled() { [ -s "$WORK/costs" ] && [ "$(cost_of 'SpectralProcessor::Process( |\\(|$)')" != 0 ]; }

if command -v perf >/dev/null && perf_costs > "$WORK/costs" && profiled; then
  what="time (perf, call graphs)"
elif command -v valgrind >/dev/null && callgrind_costs > "$WORK/costs" && profiled; then
  what="executed instructions (callgrind)"
else
  echo "Share of SpectralProcessor::Process: skipped, neither perf nor callgrind resolved the processor's symbols"
  exit 0
fi

total=$(cost_of 'SpectralProcessor::Process( |\\(|$)')
# Either frame path: the reference's steps, or the fast path's (the real
# transforms, the vector bin steps, and its two halves around suppression,
# the second holding the overlap-add).
cforward=$(cost_of 'ComplexForwardKernelOnPath( |\\(|$)')
rforward=$(cost_of 'RealForwardKernelOnPath( |\\(|$)')
cinverse=$(cost_of 'ComplexInverseKernelOnPath( |\\(|$)')
rinverse=$(cost_of 'RealInverseKernelOnPath( |\\(|$)')
window=$(cost_of 'WindowAndTransform( |\\(|$)')
fast_analysis=$(cost_of 'AnalyseFrameFast( |\\(|$)')
bins_analysis=$(cost_of 'AnalyseBinsOnPath( |\\(|$)')
analysis=$(cost_of 'Analyse( |\\(|$)')
suppression=$(cost_of 'SuppressHarmonicBands( |\\(|$)')
resynthesis=$(cost_of 'Resynthesise( |\\(|$)')
fast_resynthesis=$(cost_of 'ResynthesiseFrameFast( |\\(|$)')
overlap=$(cost_of 'OverlapAdd( |\\(|$)')
frame=$(cost_of 'ProcessFrame( |\\(|$)')

echo "Share of SpectralProcessor::Process at 44.1 kHz, by $what:"
awk -v total="$total" -v cfwd="$cforward" -v rfwd="$rforward" -v cinv="$cinverse" -v rinv="$rinverse" \
    -v win="$window" -v fana="$fast_analysis" -v bana="$bins_analysis" -v ana="$analysis" \
    -v sup="$suppression" -v res="$resynthesis" -v fres="$fast_resynthesis" -v ola="$overlap" \
    -v frame="$frame" 'BEGIN {
  if (total <= 0) { print "  (no samples in SpectralProcessor::Process)"; exit 1 }
  fwd = cfwd + rfwd
  inv = cinv + rinv
  row("transforms (Forward + Inverse)", fwd + inv)
  row("windowing", win + fana - bana - fwd)
  row("analysis", ana + bana)
  row("suppression", sup)
  row("resynthesis (without Inverse)", res + fres - inv - (fres > 0 ? ola : 0))
  row("overlap-add and queue shift", ola)
  row("sample queues outside frames", total - frame)
}
function row(label, cost) { printf "  %-32s %5.1f %%\n", label, 100 * cost / total }'
