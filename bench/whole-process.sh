#!/bin/sh
# Times the example host against GNU objdump as whole processes on the same
# code, the .text of the PowerPC C library, with their output thrown away:
#   whole-process.sh BUILD_DIR [RUNS]
# BUILD_DIR is a build tree configured with -DYARVO_BUILD_BENCH=ON and built.
# Prints each command's wall-clock seconds, run by run, and the median.
set -eu
build=$1
runs=${2:-5}
elf=/usr/powerpc64-linux-gnu/lib/libc.so.6
text="$build/bench/libc-text.bin"
vma=$(cat "$text.vma")

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

time_runs() {
  label=$1
  shift
  "$@" >/dev/null 2>&1 || true  # warm-up: page cache, dynamic loader
  times=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times="$times $(awk "BEGIN { printf \"%.3f\", $end - $start }")"
    i=$((i + 1))
  done
  printf '%-10s runs:%s  median: %s s\n' "$label" "$times" \
    "$(printf '%s\n' $times | median)"
}

time_runs yarvo-dump "$build/examples/yarvo-dump" "$text" "$vma"
time_runs objdump powerpc64-linux-gnu-objdump -d -z -j .text "$elf"
