# Shared by the scripts: where the source is and where builds go.  Build trees
# live outside the source tree, one per checkout, and are reused by later runs
# (Binutils is built once per tree).  Stage scripts in scripts/ci/ receive
# YARVO_ROOT and YARVO_BUILD_ROOT from test-all.sh.
root=${YARVO_ROOT:-$(cd "$(dirname "$0")/.." && pwd)}
build_root=${YARVO_BUILD_ROOT:-${TMPDIR:-/tmp}/yarvo-build-$(printf '%s' "$root" | md5sum | cut -c1-8)}
jobs=$(nproc)
mkdir -p "$build_root"
export YARVO_ROOT="$root" YARVO_BUILD_ROOT="$build_root"
