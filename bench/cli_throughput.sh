#!/usr/bin/env bash
# Whole-file throughput of the quelo tool, in times real time, on a 60 s
# stereo 44.1 kHz recording: one file, then several files one job at a time
# and with -j; beside it the processor's own real-time factor from
# quelo_bench, so that the host's overhead shows.
#
#   bench/cli_throughput.sh [BUILD_DIR] [FILES]     (default: build, 4)
set -euo pipefail

BUILD=${1:-build}
FILES=${2:-4}
QUELO=$BUILD/cli/quelo
MAKE_EXAMPLE=$BUILD/cli/quelo_make_example
SECONDS_PER_FILE=60
[ -x "$QUELO" ] && [ -x "$MAKE_EXAMPLE" ] || { echo "cli_throughput: build $QUELO first" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_EXAMPLE" "$WORK/one.wav" "$SECONDS_PER_FILE" 2
for i in $(seq 1 "$FILES"); do ln "$WORK/one.wav" "$WORK/take$i.wav"; done

# Wall seconds of a command, best of three.
best_of_three() {
  local best="" t start
  for _ in 1 2 3; do
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    start=$(date +%s.%N)
    "$@" >/dev/null
    t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
    best=$(awk -v t="$t" -v best="${best:-$t}" 'BEGIN {print (t < best) ? t : best}')
  done
  echo "$best"
}

report() {  # label, audio seconds, wall seconds
  printf '%-34s %8.2f s  %8.1f x real time\n' "$1" "$3" "$(awk -v a="$2" -v w="$3" 'BEGIN {print a / w}')"
}

audio_all=$((SECONDS_PER_FILE * FILES))
report "1 file" "$SECONDS_PER_FILE" "$(best_of_three "$QUELO" -q -f "$WORK/one.wav" "$WORK/out/one.wav")"
report "$FILES files, -j 1" "$audio_all" "$(best_of_three "$QUELO" -q -j 1 -o "$WORK/out" "$WORK"/take*.wav)"
report "$FILES files, -j $FILES" "$audio_all" "$(best_of_three "$QUELO" -q -j "$FILES" -o "$WORK/out" "$WORK"/take*.wav)"

if [ -x "$BUILD/bench/quelo_bench" ]; then
  per_channel=$("$BUILD/bench/quelo_bench" --benchmark_filter='BM_SpectralProcessorProcess/median_fast/44100$' \
                  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_SpectralProcessorProcess/ {print $NF}' | tr -d '"')
  [ -n "$per_channel" ] && printf '%-34s %8s    %8.1f x real time\n' "processor alone, stereo" "" \
    "$(awk -v r="$per_channel" 'BEGIN {print r / 2}')"
fi
