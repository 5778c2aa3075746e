#!/usr/bin/env bash
# The quelo tool on a 60 s stereo 44.1 kHz recording as a whole process
# (start, read, clean, write), beside ffmpeg's afftdn spectral denoiser on
# the same file written in the same sample format: wall seconds (best of
# three), times real time, and afftdn's time as a multiple of quelo's
# (above 1: quelo is faster).
#
#   bench/cli_vs_afftdn.sh [BUILD_DIR]     (default: build)
set -euo pipefail

BUILD=${1:-build}
QUELO=$BUILD/cli/quelo
MAKE_EXAMPLE=$BUILD/cli/quelo_make_example
AUDIO_SECONDS=60
[ -x "$QUELO" ] && [ -x "$MAKE_EXAMPLE" ] || { echo "cli_vs_afftdn: build $QUELO first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "cli_vs_afftdn: ffmpeg is not installed" >&2; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
"$MAKE_EXAMPLE" "$WORK/take.wav" "$AUDIO_SECONDS" 2
# afftdn writes the input's sample format, as quelo does.
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=nw=1:nk=1 "$WORK/take.wav")

best_of_three() {
  local best="" start t
  for _ in 1 2 3; do
    rm -f "$WORK/out.wav"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
    best=$(awk -v t="$t" -v best="${best:-$t}" 'BEGIN { print (t < best) ? t : best }')
  done
  echo "$best"
}

quelo_seconds=$(best_of_three "$QUELO" -q -f "$WORK/take.wav" "$WORK/out.wav")
afftdn_seconds=$(best_of_three ffmpeg -nostdin -y -i "$WORK/take.wav" -af afftdn -c:a "$codec" "$WORK/out.wav")

echo "60 s stereo 44.1 kHz ($codec), whole process, best of three:"
awk -v q="$quelo_seconds" -v f="$afftdn_seconds" -v a="$AUDIO_SECONDS" 'BEGIN {
  printf "  %-22s %7.2f s  %7.1f x real time\n", "quelo", q, a / q
  printf "  %-22s %7.2f s  %7.1f x real time\n", "ffmpeg -af afftdn", f, a / f
  printf "  afftdn / quelo         %7.2fx\n", f / q
}'
