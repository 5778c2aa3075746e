#!/bin/sh
# The per-user install that lv2/README.md gives works for a user who has no
# ~/.lv2 yet, and again over an earlier install: run as written (with the
# build tree at hand in place of "build"), in an empty home, lv2ls then
# finds both plug-ins through ~/.lv2.
# Usage: per_user_install.sh README BUILD_DIR
set -eu
readme=$1
build=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

# The command: the README's line installing under $HOME/.local and the
# lines continuing it (each ending in &&).
command=$(awk '/cmake --install build --prefix "\$HOME\/.local"/ { on = 1 }
               on { print; if ($0 !~ /&&[ ]*$/) exit }' "$readme")
[ -n "$command" ] || { echo "no per-user install command in $readme" >&2; exit 1; }
command=$(printf '%s\n' "$command" | sed "s#cmake --install build#cmake --install '$build'#")
echo "$command"

for run in first again; do
  HOME=$home sh -c "$command" >/dev/null || { echo "the install failed ($run run)" >&2; exit 1; }
done
found=$(LV2_PATH="$home/.lv2" lv2ls)
for uri in 'https://quelo.invalid/plugins/quelo#mono' 'https://quelo.invalid/plugins/quelo#stereo'; do
  printf '%s\n' "$found" | grep -qxF "$uri" || { echo "lv2ls does not list $uri through ~/.lv2" >&2; exit 1; }
done
