#!/bin/sh
# Prints the most compiler runs that a log of count-jobs-cc.sh saw at once.
# At the same instant an end counts before a start.
set -eu
sort -k1,1n -k2,2n "$1" | awk '{ n += $2; if (n > most) most = n } END { print most + 0 }'
