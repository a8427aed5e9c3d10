#!/bin/sh
# The shared object exports its four names and nothing else, needs no shared
# library but the C library, binds immediately, and binds its own uses of its
# names when it is linked.
set -eu
lib=$1
nm=${NM:-nm}
readelf=${READELF:-readelf}
fail=0

exported=$($nm -D --defined-only "$lib" | awk '{ print $3 }' | sort | tr '\n' ' ')
expected="decode_func_address decode_func_virtual_address decode_instructions decode_instructions_virtual "
if [ "$exported" != "$expected" ]; then
  echo "exported: $exported"; echo "expected: $expected"; fail=1
fi

needed=$($readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
if [ "$needed" != "libc.so.6 " ]; then
  echo "needed: $needed"; fail=1
fi

if ! $readelf -d "$lib" | grep -q 'BIND_NOW\|FLAGS.*NOW'; then
  echo "not linked for immediate binding"; fail=1
fi

# No dynamic relocation names one of its own exports: another definition of
# a name in the process's global scope would otherwise take over the data
# pointers or the older form's call.
own=$($readelf -rW "$lib" | awk '$5 ~ /^decode_/ { print $1, $3, $5 }')
if [ -n "$own" ]; then
  echo "bound at load time to the first definition of its own names:"
  echo "$own"; fail=1
fi

# Undefined symbols may come from the C library alone (weak hooks aside).
others=$($nm -D --undefined-only "$lib" | awk '$1 == "U" && $2 !~ /@GLIBC_/ { print $2 }')
if [ -n "$others" ]; then
  echo "undefined outside the C library: $others"; fail=1
fi

[ $fail -eq 0 ] && echo "shared object interface: ok"
exit $fail
