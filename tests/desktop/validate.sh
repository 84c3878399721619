#!/usr/bin/env bash
# Runs a validator of the desktop's formats on an installed file. Fails on an
# error or a warning; skipped (exit 77) when the validator is not installed.
#   validate.sh TOOL [ARGS...] FILE
command -v "$1" >/dev/null || { echo "skipped: $1 is not installed"; exit 77; }
output=$("$@" 2>&1)
rc=$?
echo "$output"
((rc == 0)) && ! grep -q -i -E 'error|warning' <<<"$output"
