#!/usr/bin/env bash
# The sources given compile without a warning as a release build compiles
# them (-O3, no assertions): some of GCC's warnings (-Wrestrict, the
# array-bounds family) come only from the optimiser, so the test build's
# -O2 does not show what a newcomer's first release build shows.
#   release_warnings.sh COMPILER INCLUDE_DIR SOURCE...
set -uo pipefail
compiler=$1 include=$2
shift 2
status=0
for source in "$@"; do
  out=$("$compiler" -std=c++20 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -Wno-missing-field-initializers \
    -I"$include" -c "$source" -o /dev/null 2>&1)
  if [[ -n $out ]]; then
    echo "$out"
    echo "FAIL: warnings in $source"
    status=1
  fi
done
exit $status
