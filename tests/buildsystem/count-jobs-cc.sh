#!/bin/sh
# A compiler wrapper for the check of the build's job limit: runs the compiler
# given as its first argument (CC="count-jobs-cc.sh gcc") and logs when each
# run starts and ends, so that the most compilers running at once can be
# counted afterwards with most-at-once.sh.
log=${YARVO_JOBS_LOG:?YARVO_JOBS_LOG names the log}
echo "$(date +%s%N) 1" >>"$log"
status=0
"$@" || status=$?
echo "$(date +%s%N) -1" >>"$log"
exit $status
