#!/bin/sh
# CI: a build tree whose path Binutils cannot take is refused when CMake
# configures it.  Then a Release build as a packager makes it, from an empty
# tree, with its tests: warnings are errors, prefix maps for the build and
# source trees are among the C and C++ flags, and the build runs with a job
# limit that must hold for Binutils' build too.  The library must have no
# debug sections, hold no path of either tree and give the native build's
# text; after clean the tree must build and pass again.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
root=$YARVO_ROOT
build="$YARVO_BUILD_ROOT/release-ci"
limit=3
wrapper="$root/tests/buildsystem/count-jobs-cc.sh"
export YARVO_JOBS_LOG="$YARVO_BUILD_ROOT/release-ci-jobs.log"

spaced="$YARVO_BUILD_ROOT/with space"
if cmake -S "$root" -B "$spaced" >/dev/null 2>"$YARVO_BUILD_ROOT/spaced.err" ||
   ! grep -q "cannot take" "$YARVO_BUILD_ROOT/spaced.err"; then
  cat "$YARVO_BUILD_ROOT/spaced.err"
  echo "a build tree with a space in its path was not refused"
  exit 1
fi
rm -rf "$spaced"

rm -rf "$build"
maps="-ffile-prefix-map=$build=/build -ffile-prefix-map=$root=/src"
CC="$wrapper gcc" CXX="$wrapper g++" cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DCMAKE_C_FLAGS="$maps" -DCMAKE_CXX_FLAGS="$maps" >/dev/null

# Builds with the job limit and fails when more compilers ran at once.
build_within_limit() {
  : >"$YARVO_JOBS_LOG"
  cmake --build "$build" -j"$limit" "$@"
  most=$("$root/tests/buildsystem/most-at-once.sh" "$YARVO_JOBS_LOG")
  echo "most compilers at once: $most (limit $limit)"
  [ "$most" -le "$limit" ] || { echo "the job limit did not hold"; exit 1; }
}

build_within_limit
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

library="$build/libyarvo.so"
if readelf -SW "$library" | grep '\.debug_'; then
  echo "a Release library with debug sections"
  exit 1
fi
if grep -q -a -F -e "$build" -e "$root" "$library"; then
  strings "$library" | grep -F -e "$build" -e "$root" | head
  echo "the library holds a path of the build or source tree"
  exit 1
fi

# The same text as the native build (another build type) on the C library.
native="$YARVO_BUILD_ROOT/native/examples/yarvo-dump"
if [ -x "$native" ]; then
  libc=/usr/powerpc64-linux-gnu/lib/libc.so.6
  text="$build/libc-text.bin"
  powerpc64-linux-gnu-objcopy -O binary --only-section=.text "$libc" "$text"
  "$build/examples/yarvo-dump" "$text" 0x10000 >"$build/release.txt"
  "$native" "$text" 0x10000 >"$build/native.txt"
  cmp "$build/release.txt" "$build/native.txt"
  echo "the C library's .text decodes to the same $(wc -l <"$build/release.txt") lines"
fi

cmake --build "$build" --target clean
build_within_limit
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
