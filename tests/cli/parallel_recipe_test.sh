#!/usr/bin/env bash
# The README's recipe for cleaning an archive across hosts with GNU parallel,
# run here against two "hosts" that are folders of this machine (an ssh
# stand-in runs each command in the host's folder; rsync moves the files as
# it would over ssh). Checks that every file comes back cleaned, as the tool
# would clean it here, that the hosts are left empty, and that running the
# same command again after a failure reruns only the failed file.
# Usage: parallel_recipe_test.sh QUELO
set -euo pipefail
quelo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "parallel_recipe_test: $*" >&2; exit 1; }
cd "$work"

mkdir -p bin hosts "archive/day 1" archive/day2
ln -s "$quelo" bin/quelo
cat > bin/ssh-to-folder <<'SSH'
#!/usr/bin/env bash
while [[ $1 == -* ]]; do case $1 in -o|-p|-l|-i|-S) shift 2 ;; *) shift ;; esac; done
home=$HOSTS/$1; shift
[ "${1:-}" = "--" ] && shift
# A login over ssh starts in the user's home with HOME and SHELL set, whatever
# the caller's environment holds; parallel's remote wrapper runs the job with
# $SHELL, so without it no job would run (and each would report success).
mkdir -p "$home" && cd "$home" && HOME=$home SHELL=/bin/bash exec bash -c "$*"
SSH
chmod +x bin/ssh-to-folder
export PATH=$work/bin:$PATH HOSTS=$work/hosts

sox -n -r 8000 -c 1 -b 16 "archive/day 1/take one.wav" synth 0.5 sine 236.5 sine 473 2>/dev/null
sox -n -r 8000 -c 2 -b 16 archive/day2/b.flac synth 0.5 sine 700 2>/dev/null
echo "not audio" > archive/day2/c.wav
printf '2/hostA\n1/hostB\n' > hosts.txt

# The recipe, as in the README (the ssh stand-in and --will-cite aside).
recipe() {
  find archive -type f | sort > files.txt
  export RSYNC_OLD_ARGS=1
  parallel --will-cite --ssh ssh-to-folder \
    --sshloginfile hosts.txt --joblog cleaned.log --resume-failed \
    --transferfile {} --return cleaned/{} --cleanup \
    'mkdir -p cleaned/{//} && quelo -q {} cleaned/{}' :::: files.txt
}

status=0
recipe 2>recipe.err || status=$?
[ "$status" -eq 1 ] || fail "the first run should fail one job, its status is $status: $(cat recipe.err)"
for file in "archive/day 1/take one.wav" archive/day2/b.flac; do
  [ -f "cleaned/$file" ] || fail "cleaned/$file did not come back"
  quelo -q "$file" "expected.${file##*.}"
  cmp -s "cleaned/$file" "expected.${file##*.}" || fail "cleaned/$file differs from cleaning it here"
done
[ ! -e cleaned/archive/day2/c.wav ] || fail "the failed file has an output"
[ -z "$(find hosts -type f)" ] || fail "files left on the hosts: $(find hosts -type f)"

cp "archive/day 1/take one.wav" archive/day2/c.wav  # the fault mended
recipe 2>recipe.err || fail "the second run failed: $(cat recipe.err)"
[ -f cleaned/archive/day2/c.wav ] || fail "the rerun did not clean the failed file"
runs=$(tail -n +2 cleaned.log | wc -l)
[ "$runs" -eq 4 ] || fail "expected 3 jobs and 1 rerun in the job log, found $runs lines: $(cat cleaned.log)"
echo "parallel_recipe_test: 3 files over 2 hosts, one rerun after its failure"
