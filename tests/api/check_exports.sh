#!/usr/bin/env bash
# Fails when libvelmora.so exports anything but vlm_* functions and the two logger classes
# (with their vtables and typeinfo).
set -euo pipefail
library=$1
symbols=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | grep -v '^VELMORA_' || true)
unexpected=$(echo "$symbols" | c++filt | grep -v -E '^(vlm_[a-z0-9_]+|vlm_logger(_handler)?::.*|(vtable|typeinfo|typeinfo name) for vlm_logger(_handler)?)$' | grep -v '^$' || true)
if [ -n "$unexpected" ]; then
  echo "unexpected exported symbols:"
  echo "$unexpected"
  exit 1
fi
echo "exports: $(echo "$symbols" | grep -c . || true) symbols, all expected"
