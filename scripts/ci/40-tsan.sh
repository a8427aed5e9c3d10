#!/bin/sh
# CI: the whole test suite under ThreadSanitizer, with Binutils' archives
# instrumented too, in a build tree of its own; then the first calls of fresh
# processes on many threads at once (those made before the library's
# initialisation among them), many times over.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
root=$YARVO_ROOT
jobs=$(nproc)
build="$YARVO_BUILD_ROOT/tsan"
cmake -S "$root" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DYARVO_SANITIZE=thread >/dev/null
cmake --build "$build" -j"$jobs"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -j"$jobs"
ctest --test-dir "$build" --output-on-failure -R '^first_calls\.' \
  --repeat until-fail:25
