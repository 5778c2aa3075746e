#!/usr/bin/env bash
# Whole-process throughput of the quelo tool on a 60 s stereo 44.1 kHz
# recording, for each method: quiet (-q) and with the check for a file
# without the drone (the default), beside ffmpeg's afftdn on the same file
# in the same runs (runs interleaved, medians of RUNS); peak memory where
# GNU time is installed; several files one job at a time and with -j; and
# the processor's own real-time factor from quelo_bench, so that the host's
# share shows.
#
#   bench/cli_throughput.sh [BUILD_DIR] [FILES] [RUNS]     (default: build, 4, 7)
set -euo pipefail

BUILD=${1:-build}
FILES=${2:-4}
RUNS=${3:-7}
QUELO=$BUILD/cli/quelo
MAKE_EXAMPLE=$BUILD/cli/quelo_make_example
SECONDS_PER_FILE=60
[ -x "$QUELO" ] && [ -x "$MAKE_EXAMPLE" ] || { echo "cli_throughput: build $QUELO first" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_EXAMPLE" "$WORK/one.wav" "$SECONDS_PER_FILE" 2
for i in $(seq 1 "$FILES"); do ln "$WORK/one.wav" "$WORK/take$i.wav"; done

# Wall seconds of one run of a command.
wall() {
  local start
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }'
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory of one run, in MB (empty without GNU time).
peak_mb() {
  [ -x /usr/bin/time ] || return 0
  rm -rf "$WORK/out" && mkdir "$WORK/out"
  /usr/bin/time -f '%M' -o "$WORK/peak" "$@" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$WORK/peak"
}

report() {  # label, audio seconds, wall seconds[, afftdn seconds, peak MB]
  printf '%-30s %7.3f s %8.1f x real time' "$1" "$3" "$(awk -v a="$2" -v w="$3" 'BEGIN { print a / w }')"
  [ -n "${4:-}" ] && printf '  %5.2fx afftdn' "$(awk -v f="$4" -v w="$3" 'BEGIN { print f / w }')"
  [ -n "${5:-}" ] && printf '  %6s MB peak' "$5"
  echo
}

one="$WORK/one.wav"
declare -A times
labels=("tracking -q" "tracking" "median -q" "median")
args_of() {
  case $1 in
    "tracking -q") echo "-q --method tracking" ;;
    "tracking") echo "--method tracking" ;;
    "median -q") echo "-q --method median" ;;
    "median") echo "--method median" ;;
  esac
}
for _ in $(seq 1 "$RUNS"); do
  for label in "${labels[@]}"; do
    # shellcheck disable=SC2046
    times[$label]+="$(wall "$QUELO" $(args_of "$label") -f "$one" "$WORK/out/one.wav") "
  done
  if command -v ffmpeg >/dev/null; then
    times[afftdn]+="$(wall ffmpeg -nostdin -y -i "$one" -af afftdn -c:a pcm_s16le "$WORK/out/one.wav") "
  fi
done

echo "60 s stereo 44.1 kHz, whole process, median of $RUNS (load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores):"
afftdn=""
[ -n "${times[afftdn]:-}" ] && afftdn=$(echo "${times[afftdn]}" | median)
for label in "${labels[@]}"; do
  # shellcheck disable=SC2046
  report "quelo $label" "$SECONDS_PER_FILE" "$(echo "${times[$label]}" | median)" "$afftdn" \
    "$(peak_mb "$QUELO" $(args_of "$label") -f "$one" "$WORK/out/one.wav")"
done
[ -n "$afftdn" ] && report "ffmpeg -af afftdn" "$SECONDS_PER_FILE" "$afftdn"

audio_all=$((SECONDS_PER_FILE * FILES))
batch() {  # jobs
  local all=""
  for _ in $(seq 1 "$RUNS"); do all+="$(wall "$QUELO" -q -j "$1" -o "$WORK/out" "$WORK"/take*.wav) "; done
  echo "$all" | median
}
report "$FILES files, -j 1" "$audio_all" "$(batch 1)"
report "$FILES files, -j $FILES" "$audio_all" "$(batch "$FILES")"

if [ -x "$BUILD/bench/quelo_bench" ]; then
  for method in tracking median; do
    per_channel=$("$BUILD/bench/quelo_bench" --benchmark_filter="BM_SpectralProcessorProcess/${method}_fast/44100\$" \
                    --benchmark_format=csv 2>/dev/null | awk -F, '/BM_SpectralProcessorProcess/ {print $NF}' | tr -d '"')
    # One processor per channel, the channels in parallel: a channel's
    # time, for the file and the first 4 s it learns from.
    [ -n "$per_channel" ] && printf '%-30s %7.3f s %8.1f x real time (a channel)\n' "processor alone, $method" \
      "$(awk -v r="$per_channel" -v a="$SECONDS_PER_FILE" 'BEGIN { print (a + 4) / r }')" "$per_channel"
  done
fi
