#!/bin/sh
# CI: the fuzz target (clang, libFuzzer, ASan and UBSan, over Binutils'
# archives built the same way and with libFuzzer's coverage hooks) runs for a
# bounded time from the committed corpus.  A crash or a protocol violation
# fails the stage; the input that caused it is left in $build/artifacts.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
build="$YARVO_BUILD_ROOT/fuzz"
seconds=${YARVO_FUZZ_SECONDS:-150}
workers=$(( $(nproc) / 2 ))
[ "$workers" -ge 1 ] || workers=1
[ "$workers" -le 8 ] || workers=8

# Binutils' configure runs small programs that leak; that is not ours.
ASAN_OPTIONS=detect_leaks=0 CC=clang-14 CXX=clang++-14 cmake -S "$YARVO_ROOT" -B "$build" \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DYARVO_BUILD_FUZZERS=ON -DYARVO_SANITIZE=address \
  -DBINUTILS_EXTRA_CFLAGS=-fsanitize=fuzzer-no-link \
  -DYARVO_BUILD_TESTS=OFF -DYARVO_BUILD_EXAMPLES=OFF >/dev/null
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j"$(nproc)" --target yarvo_decode_fuzzer

# New inputs go to a scratch corpus; the committed one is only read.  The
# library's help texts and warnings would flood the log: libFuzzer closes
# standard output and error and keeps its own and the sanitizers' reports.
rm -rf "$build/corpus" "$build/artifacts"
mkdir -p "$build/corpus" "$build/artifacts"
status=0
"$build/fuzz/yarvo_decode_fuzzer" -fork="$workers" -max_total_time="$seconds" \
  -close_fd_mask=3 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$build/artifacts/" \
  "$build/corpus" "$YARVO_ROOT/fuzz/corpus" >"$build/fuzz.log" 2>&1 || status=$?

grep '^#[0-9]*: cov:' "$build/fuzz.log" | tail -n 1
if [ "$status" -ne 0 ] || [ -n "$(ls "$build/artifacts")" ]; then
  tail -n 60 "$build/fuzz.log"
  ls -l "$build/artifacts"
  echo "fuzzing failed (status $status); replay an input with" \
       "$build/fuzz/yarvo_decode_fuzzer <input>"
  exit 1
fi
echo "fuzzing: $seconds s with $workers workers, no crash and no violation"
