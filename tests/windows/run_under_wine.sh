#!/bin/sh
# Runs one Windows test program under wine for ctest, with the program's output in files that are printed
# when it ends. Whatever wine starts on the way (its desktop, a console host, a child the test leaves behind)
# inherits those files rather than ctest's output pipe, and ctest waits until every holder of that pipe has
# ended: one that outlived its test would hold the test open until its timeout although the test had passed.
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
wine "$@" > "$out" 2> "$err" < /dev/null
rc=$?
cat "$out"
cat "$err" >&2
exit $rc
