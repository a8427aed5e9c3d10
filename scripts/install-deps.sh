#!/bin/sh
# Installs the Debian 12 packages that yarvo needs, and only those missing.
#   install-deps.sh example   what building the library and the example host
#                             and decoding the PowerPC C library needs
#   install-deps.sh           all of that and what the whole test suite needs
#                             (emulator, cross compiler, sanitizers, fuzzer,
#                             valgrind, benchmark contenders)
set -eu
export DEBIAN_FRONTEND=noninteractive
example="build-essential cmake binutils-source binutils-powerpc64-linux-gnu
  libc6-ppc64-cross"
tests="git pkg-config libgtest-dev googletest
  g++-powerpc64-linux-gnu libc6-dev-ppc64-cross qemu-user
  clang-14 libclang-rt-14-dev llvm-14 valgrind
  libbenchmark-dev libcapstone-dev llvm-14-dev"
case "${1:-all}" in
  example) packages=$example ;;
  all) packages="$example $tests" ;;
  *) echo "usage: $0 [example]" >&2; exit 2 ;;
esac
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
