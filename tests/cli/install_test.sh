#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a user gets: the
# tool, the LV2 bundle, the manual page (no groff warnings), completions
# for bash and zsh that offer every option the tool has, then that the
# uninstall step leaves only empty shared folders behind.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
man_page=$prefix/share/man/man1/quelo.1
bash_completion=$prefix/share/bash-completion/completions/quelo
zsh_completion=$prefix/share/zsh/site-functions/_quelo
for file in "$prefix/bin/quelo" "$man_page" "$bash_completion" "$zsh_completion"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done
ls "$prefix"/lib*/lv2/quelo.lv2/manifest.ttl >/dev/null 2>&1 || fail "the LV2 bundle is not installed"

warnings=$(groff -man -Tutf8 -ww -z "$man_page" 2>&1) || true
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
MANWIDTH=80 man -l "$man_page" 2>/dev/null | grep -q "remove a steady harmonic drone" ||
  fail "man cannot show the manual page"

# Every option of the tool's help is in the manual page and both completions.
options=$("$prefix/bin/quelo" --help | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u)
[ -n "$options" ] || fail "no options in quelo --help"
for option in $options; do
  escaped=${option//-/\\\\-}
  grep -q -- "$escaped" "$man_page" || fail "the manual page lacks $option"
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$bash_completion" || fail "the bash completion lacks $option"
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$zsh_completion" || fail "the zsh completion lacks $option"
done

# bash offers the options and the values of -t.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quelo; echo "${COMPREPLY[*]}"' \
    _ "$bash_completion" "$@"
}
[ "$(complete_words quelo --inten)" = "--intensity" ] || fail "bash does not complete --inten"
[[ " $(complete_words quelo -t f) " == *" flac "* ]] || fail "bash does not complete the values of -t"
zsh -n "$zsh_completion" || fail "the zsh completion does not parse"

cmake -DQUELO_MANIFEST="$build_dir/install_manifest.txt" -P "$source_dir/cmake/uninstall.cmake" >/dev/null
left=$(find "$prefix" -not -type d)
[ -z "$left" ] || fail "left after the uninstall: $left"
[ -z "$(find "$prefix" -name quelo.lv2)" ] || fail "the empty bundle folder is left after the uninstall"
echo "install_test: installed, checked and uninstalled"
