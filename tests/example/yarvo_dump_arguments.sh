#!/bin/sh
# yarvo-dump's numeric arguments and ranges that reach the top of the
# address space.
#   yarvo_dump_arguments.sh YARVO_DUMP LIBYARVO [EMULATOR...]
set -eu
dump=$1 library=$2
shift 2
# What stays in "$@": the command each case appends its arguments to.
set -- "$@" "$dump" -l "$library"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Two nops, big-endian.
printf '\140\0\0\0\140\0\0\0' > nops.bin

# status|stderr holds|stdout matches (a grep pattern; none: stdout stays
# empty)|arguments, in the shell's quoting.
fail=0
while IFS='|' read -r status err out args; do
  set +e
  (eval "set -- \"\$@\" $args"; exec "$@") > out.txt 2> err.txt
  got=$?
  set -e
  if [ "$got" -ne "$status" ] || ! grep -qF -e "$err" err.txt ||
     { [ -n "$out" ] && ! grep -q -e "$out" out.txt; } ||
     { [ -z "$out" ] && [ -s out.txt ]; }; then
    echo "FAIL: yarvo-dump $args"
    echo "  status $got, wanted $status; stderr wanted to hold: $err"
    [ -n "$out" ] && echo "  stdout wanted to match: $out"
    sed 's/^/  stderr: /' err.txt
    sed 's/^/  stdout: /' out.txt
    fail=1
  fi
done <<'EOF'
2|MAX_BYTES: 'abc' is not a whole number||-n abc nops.bin 0
2|MAX_BYTES: '' is not a whole number||-n '' nops.bin 0
2|MAX_BYTES: '-1' is not a whole number||-n -1 nops.bin 0
2|MAX_BYTES: '18446744073709551616' does not fit in 64 bits||-n 18446744073709551616 nops.bin 0
2|START_ADDRESS: 'zz' is not a whole number||nops.bin zz
2|START_ADDRESS: '0x1000zz' is not a whole number||nops.bin 0x1000zz
2|START_ADDRESS: '' is not a whole number||nops.bin ''
2|START_ADDRESS: '0x' is not a whole number||nops.bin 0x
2|START_ADDRESS: '08' is not a whole number||nops.bin 08
2|START_ADDRESS: '-1' is not a whole number||-- nops.bin -1
2|START_ADDRESS: '+4096' is not a whole number||nops.bin +4096
2|START_ADDRESS: ' 4096' is not a whole number||nops.bin ' 4096'
2|START_ADDRESS: '0x10000000000000000' does not fit in 64 bits||nops.bin 0x10000000000000000
0|: 8 bytes decoded|^    1004:.nop|nops.bin 4096
0|: 8 bytes decoded|^    1004:.nop|nops.bin 0x1000
0|: 8 bytes decoded|^    1004:.nop|nops.bin 010000
0|: 0 bytes decoded||-n 0 nops.bin 0x1000
1|the range is cut at the top of the address space|^fffffffffffffffc:.nop|nops.bin 0xfffffffffffffffc
0|: 8 bytes decoded|^fffffffffffffffc:.nop|nops.bin 0xfffffffffffffff8
1|: 4 bytes decoded|^fffffffffffffffb:.nop|-n 5 nops.bin 0xfffffffffffffffb
EOF
exit $fail
