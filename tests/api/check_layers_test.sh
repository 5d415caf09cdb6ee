#!/usr/bin/env bash
# The layer check against a small planted tree: each spelling of an upward include that compiles
# is caught, and includes within a folder or downward pass.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/dsp" "$tree/src/voice" "$tree/src/core"
touch "$tree/src/dsp/ring.h" "$tree/src/voice/gain.h" "$tree/src/core/room.h"

# expected exit status | one include line in src/voice/gain.cpp
cases='0|#include "voice/gain.h"
0|#include "./gain.h"
0|#include "../voice/gain.h"
0|#include "dsp/ring.h"
0|#include <dsp/ring.h>
0|#include "../dsp/ring.h"
0|#include <vector>
1|#include "core/room.h"
1|#include <core/room.h>
1|#include "../core/room.h"
1|  #  include   <core/room.h>'

failures=0
while IFS='|' read -r expected line; do
  printf '%s\n' "$line" >"$tree/src/voice/gain.cpp"
  status=0
  "$check" "$tree/src" >/dev/null || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL: '$line' gave exit status $status, expected $expected"
    failures=$((failures + 1))
  fi
done <<<"$cases"
[ "$failures" -eq 0 ] && echo "layer check: every planted spelling judged as expected"
exit $((failures != 0))
