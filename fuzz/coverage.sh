#!/bin/sh
# How much of the PowerPC disassembler (opcodes/ppc-dis.c) and of the library
# a fuzz corpus reaches: a clang build with source-based coverage, Binutils
# included, replays the corpus.  Not part of CI.
#   fuzz/coverage.sh [corpus-directory...]   (default: the committed corpus)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${YARVO_COVERAGE_BUILD:-${TMPDIR:-/tmp}/yarvo-coverage}
flags="-fprofile-instr-generate -fcoverage-mapping"
[ $# -gt 0 ] || set -- "$root/fuzz/corpus"

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" \
  -DBINUTILS_EXTRA_CFLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
  -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate -DYARVO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target yarvo_fuzz_replay >/dev/null

rm -f "$build"/replay-*.profraw
LLVM_PROFILE_FILE="$build/replay-%p.profraw" \
  "$build/tests/robustness/yarvo_fuzz_replay" "$@" 2>"$build/replay.log"
tail -n 1 "$build/replay.log"
llvm-profdata-14 merge -sparse "$build"/replay-*.profraw -o "$build/replay.profdata"
llvm-cov-14 report "$build/libyarvo.so" -instr-profile="$build/replay.profdata" \
  "$build/binutils/src/opcodes/ppc-dis.c" "$root/src/yarvo.cpp"
