#!/bin/sh
# CI: builds the side-by-side benchmark and runs it briefly on the first
# 64 KiB of the C library's .text.  Nothing about time is judged here; the
# run only has to complete, with every library call leaving the heap as it
# found it.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
build="$YARVO_BUILD_ROOT/bench"
cmake -S "$YARVO_ROOT" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DYARVO_BUILD_TESTS=OFF -DYARVO_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target yarvo_bench
timeout 120 "$build/bench/yarvo_bench" --smoke --benchmark_color=false
