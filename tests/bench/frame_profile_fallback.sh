#!/usr/bin/env bash
# bench/frame_profile.sh where no profiler resolves the processor's symbols
# (a perf that reports bare addresses, a valgrind that cannot run): the
# table is skipped with a note and the script succeeds, so ./dev bench goes
# on to the tool comparison.
#
#   frame_profile_fallback.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
SOURCE=$1
BUILD=$2
FAKES=$(mktemp -d)
trap 'rm -rf "$FAKES"' EXIT

cat > "$FAKES/perf" <<'SCRIPT'
#!/bin/sh
# record succeeds; report lists only unresolved addresses.
[ "$1" = report ] && printf '    61.20%%     0.00%%  [.] 0x00000000000042a0\n    20.10%%    20.10%%  [.] 0x0000000000001234\n'
exit 0
SCRIPT
printf '#!/bin/sh\nexit 1\n' > "$FAKES/valgrind"
chmod +x "$FAKES/perf" "$FAKES/valgrind"

output=$(PATH="$FAKES:$PATH" "$SOURCE/bench/frame_profile.sh" "$BUILD" 1) || {
  echo "frame_profile.sh failed without a usable profiler: $output" >&2
  exit 1
}
case $output in
  *skipped*) ;;
  *) echo "no note that the table was skipped: $output" >&2; exit 1 ;;
esac
