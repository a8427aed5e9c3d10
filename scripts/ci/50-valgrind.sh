#!/bin/sh
# CI: valgrind's memcheck on hosts making many calls of every kind: no leak, no
# invalid access, no use of uninitialised memory.  Runs on the native build.
set -eu
: "${YARVO_ROOT:?}" "${YARVO_BUILD_ROOT:?}"
root=$YARVO_ROOT
jobs=$(nproc)
build="$YARVO_BUILD_ROOT/native"
cmake -S "$root" -B "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j"$jobs"

memcheck() {
  valgrind --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible \
    --track-origins=yes "$@"
}

# The hosts run side by side; each one's log is shown when it fails.
logs="$build/valgrind"
rm -rf "$logs"
mkdir -p "$logs"
pids=""
run() {
  name=$1
  shift
  memcheck "$@" >"$logs/$name" 2>&1 &
  pids="$pids $!:$name"
}
run heap_flat "$build/tests/robustness/yarvo_heap_flat" 20000
run fuzz_replay "$build/tests/robustness/yarvo_fuzz_replay" "$root/fuzz/corpus"
run first_calls "$build/tests/robustness/yarvo_first_calls"
run early_calls_library "$build/tests/robustness/yarvo_early_calls_library_host"
run early_calls_preinit "$build/tests/robustness/yarvo_early_calls_preinit_host"
run robustness_tests "$build/tests/robustness/yarvo_robustness_tests"
run yarvo_tests "$build/tests/yarvo_tests"
run internal_tests "$build/tests/yarvo_internal_tests"
run native_complaint_tests "$build/tests/yarvo_native_complaint_tests"
# Its own calloc stands in for the C library's: valgrind must leave it alone.
run failed_allocation_tests --soname-synonyms=somalloc=nouserintercepts \
  "$build/tests/robustness/yarvo_failed_allocation_tests"
run c_host "$build/tests/yarvo_c_host" "$build/libyarvo.so"
run own_names_other_plugin \
  "$build/tests/robustness/yarvo_own_names_other_plugin_host" \
  "$build/libyarvo.so" "$build/tests/robustness/libyarvo_other_plugin.so"
run own_names_exporting "$build/tests/robustness/yarvo_own_names_exporting_host" \
  "$build/libyarvo.so"

failed=0
for entry in $pids; do
  if ! wait "${entry%%:*}"; then
    echo "== memcheck failed: ${entry#*:}"
    cat "$logs/${entry#*:}"
    failed=1
  fi
done
for entry in $pids; do
  name=${entry#*:}
  printf '%-24s %s; %s\n' "$name" \
    "$(sed -n 's/.*total heap usage: //p' "$logs/$name" | head -n1)" \
    "$(sed -n 's/.*ERROR SUMMARY: \([0-9]* errors\).*/\1/p' "$logs/$name" | head -n1)"
done
[ $failed -eq 0 ] && echo "memcheck: no errors and no leaks in any host"
exit $failed
