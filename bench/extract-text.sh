#!/bin/sh
# Writes the raw bytes of an ELF file's .text to OUT and its address to
# OUT.vma.
#   extract-text.sh OBJCOPY READELF ELF OUT
set -eu
objcopy=$1 readelf=$2 elf=$3 out=$4
"$objcopy" -O binary --only-section=.text "$elf" "$out"
"$readelf" -SW "$elf" |
  awk '$2 == ".text" { print "0x" $4 } $3 == ".text" { print "0x" $5 }' |
  head -n1 >"$out.vma"
