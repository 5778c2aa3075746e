#!/usr/bin/env bash
# ./dev run on a machine with only the build packages: a Release folder is
# configured from nothing with every program of the test, fuzz and
# benchmark packages out of reach (off the search path, and CMake kept out
# of the system's program folders, which it searches beside the path), then
# ./dev run builds the tool, the plug-ins and the example and cleans the
# example.
#
# WORK_DIR keeps the compiled objects between runs, so that after the first
# run only what changed is compiled again; the configuration is always made
# afresh.
# Usage: fresh_run_build.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
fail() { echo "fresh_run_build: $*" >&2; exit 1; }

# The package lists, as ./dev has them.
eval "$(awk '/^[A-Z]+_PACKAGES=\(/ { p = 1 } p { print } p && /\)/ { p = 0 }' "$source_dir/dev")"
[ ${#BUILD_PACKAGES[@]} -gt 0 ] && [ ${#TEST_PACKAGES[@]} -gt 0 ] || fail "no package lists in $source_dir/dev"

# Every program the other packages put on the path (those installed here).
declare -A hidden=()
for package in "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"; do
  while IFS= read -r file; do
    hidden[${file##*/}]=1
  done < <(dpkg -L "$package" 2>/dev/null | grep -E '^(/usr)?(/local)?/s?bin/[^/]+$' || true)
done
[ ${#hidden[@]} -gt 0 ] || fail "none of the test packages' programs is installed"

# A folder of links to everything else on the path, which becomes the path.
programs=$work/programs
rm -rf "$programs"
mkdir -p "$programs"
ignored=()
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  [ -d "$dir" ] || continue
  ignored+=("$dir")
  for program in "$dir"/*; do
    name=${program##*/}
    [ -x "$program" ] && [ -z "${hidden[$name]:-}" ] && [ ! -e "$programs/$name" ] || continue
    ln -s "$program" "$programs/$name"
  done
done
for name in lv2apply serdi sordi sox parallel; do
  if [ -n "${hidden[$name]:-}" ] && PATH=$programs command -v "$name" >/dev/null; then
    fail "$name is still on the path"
  fi
done

# CMake's find commands search the system's program folders beside the
# path: a toolchain file (taken from the environment on a first
# configure) makes them skip those folders, leaving only the links.
toolchain=$work/hide-test-programs.cmake
{
  echo "set(CMAKE_IGNORE_PATH"
  for dir in "${ignored[@]}" /usr/bin /bin /usr/sbin /sbin /usr/local/bin /usr/local/sbin; do echo "  \"$dir\""; done
  echo ")"
} >"$toolchain"

build=$work/build
rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles" "$build/build.ninja" "$build/example-cleaned.wav"
log=$work/dev-run.log
if ! PATH=$programs CMAKE_TOOLCHAIN_FILE=$toolchain QUELO_DEV_BUILD_DIR=$build \
    "$source_dir/dev" run >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "./dev run failed without the test packages' programs (the whole log: $log)"
fi
grep -q "CMAKE_IGNORE_PATH" "$toolchain" && grep -q "hide-test-programs.cmake" "$build/CMakeCache.txt" ||
  fail "the configuration did not take the toolchain file"
grep -q "^QUELO_BUILD_TESTS:BOOL=OFF" "$build/CMakeCache.txt" || fail "./dev run configured the tests"
for file in cli/quelo lib/lv2/quelo.lv2/quelo.so lib/lv2/quelo.lv2/manifest.ttl example-cleaned.wav; do
  [ -s "$build/$file" ] || fail "./dev run left no $file"
done
grep -q "fundamental" "$log" || fail "./dev run printed no report"
