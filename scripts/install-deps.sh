#!/bin/sh
# Installs the Debian 12 packages that building and testing yarvo need.
set -eu
export DEBIAN_FRONTEND=noninteractive
packages="build-essential cmake git pkg-config libgtest-dev googletest
  binutils-source binutils-powerpc64-linux-gnu libc6-ppc64-cross
  g++-powerpc64-linux-gnu libc6-dev-ppc64-cross qemu-user
  clang-14 libclang-rt-14-dev llvm-14 valgrind
  libbenchmark-dev libcapstone-dev llvm-14-dev $*"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $p"
done
if [ -n "$missing" ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
fi
