#!/bin/sh
# The library is a 64-bit big-endian PowerPC shared object of the ELFv1 ABI,
# its entry points are function descriptors in .opd, and the pointers to them
# lie in .data.rel.ro, made read-only after relocation.  (What it exports and
# needs, tests/check_shared_object.sh checks on every build.)
set -eu
lib=$1
readelf=${READELF:-readelf}
fail=0

header=$($readelf -h "$lib")
for field in 'Class: *ELF64' 'Data: *2.s complement, big endian' \
             'Type: *DYN' 'Machine: *PowerPC64' 'Flags: *0x1, abiv1'; do
  if ! printf '%s\n' "$header" | grep -q "$field"; then
    echo "ELF header lacks '$field'"; fail=1
  fi
done

# The section index of a section, and of a dynamic symbol.
section_index() {
  $readelf -SW "$lib" | sed -n "s/^ *\[ *\([0-9]*\)\] $1 .*/\1/p"
}
symbol_index() {
  $readelf --dyn-syms -W "$lib" | awk -v name="$1" '$8 == name { print $7 }'
}

opd=$(section_index '\.opd')
relro_data=$(section_index '\.data\.rel\.ro')
for name in decode_instructions_virtual decode_instructions; do
  if [ "$(symbol_index $name)" != "$opd" ]; then
    echo "$name is not defined in .opd (section $opd)"; fail=1
  fi
done
for name in decode_func_virtual_address decode_func_address; do
  if [ "$(symbol_index $name)" != "$relro_data" ]; then
    echo "$name is not defined in .data.rel.ro (section $relro_data)"; fail=1
  fi
done

[ $fail -eq 0 ] && echo "ELFv1 shared object: ok"
exit $fail
