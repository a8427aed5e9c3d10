#!/bin/sh
# CI: the whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# with Binutils' archives instrumented too, in a build tree of its own.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
root=$YARVO_ROOT
jobs=$(nproc)
build="$YARVO_BUILD_ROOT/asan"
# Binutils' configure runs small programs that leak; that is not ours.
ASAN_OPTIONS=detect_leaks=0 cmake -S "$root" -B "$build" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DYARVO_SANITIZE=address >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$jobs"
