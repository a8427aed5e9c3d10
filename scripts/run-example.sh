#!/bin/sh
# Builds yarvo and its example host, then decodes the start of the PowerPC C
# library's .text (Debian's libc6-ppc64-cross) through the library.
set -eu
. "$(dirname "$0")/common.sh"
"$root/scripts/install-deps.sh" example
build="$build_root/release"
cmake -S "$root" -B "$build" -DYARVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs"
libc=/usr/powerpc64-linux-gnu/lib/libc.so.6
text="$build/libc-text.bin"
powerpc64-linux-gnu-objcopy -O binary --only-section=.text "$libc" "$text"
vma=0x$(powerpc64-linux-gnu-readelf -SW "$libc" |
  awk '$2 == ".text" { print $4 } $3 == ".text" { print $5 }' | head -n1)
bytes=${BYTES:-512}
echo "== the first $bytes bytes of .text of $libc, at $vma"
"$build/examples/yarvo-dump" -n "$bytes" "$text" "$vma"
