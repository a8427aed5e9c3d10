#!/bin/sh
# Builds yarvo and runs every test: the native suite, then each further stage
# in scripts/ci/ (emulated platform build, sanitizers, fuzzing, ...).
set -eu
. "$(dirname "$0")/common.sh"
"$root/scripts/install-deps.sh"

stage() {
  name=$1
  shift
  echo "==== $name"
  started=$(date +%s)
  "$@"
  echo "==== $name: $(($(date +%s) - started)) s"
}

native() {
  build="$build_root/native"
  cmake -S "$root" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$build" -j"$jobs"
  ctest --test-dir "$build" --output-on-failure -j"$jobs"
}

stage native native
for script in "$root"/scripts/ci/*.sh; do
  [ -e "$script" ] || continue
  stage "$(basename "$script" .sh)" sh "$script"
done
echo "==== all stages passed"
