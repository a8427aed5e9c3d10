#!/bin/sh
# CI: the platform build.  The whole project cross-built for 64-bit
# big-endian PowerPC (ELFv1), Binutils and GoogleTest included, and its test
# suite run under qemu-ppc64: the native suite, the ELFv1 checks of
# tests/platform and the objdump agreement of tests/differential.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
build="$YARVO_BUILD_ROOT/ppc64"
cmake -S "$YARVO_ROOT" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$YARVO_ROOT/cmake/toolchain-powerpc64.cmake" >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
# What the objdump agreement compared, per corpus and option set.
grep -h 'instructions agree' "$build/Testing/Temporary/LastTest.log" || true
