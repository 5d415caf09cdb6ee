#!/usr/bin/env bash
# Fails when a vlm_ function of the C interface is defined outside core/*_exports.cpp: every
# export sits in one of those files, where it validates, wraps its body once and forwards.
set -euo pipefail
source_dir=$1

# A definition starts at the first column (calls are indented); member functions of the
# vlm_ classes (vlm_logger::..., vlm_websocket_server::...) are no exports.
misplaced=$(grep -rnE '^(extern "C" )?[A-Za-z_][A-Za-z0-9_ *]*[ *]vlm_[a-z0-9_]+\(' \
  --include='*.cpp' --include='*.h' "$source_dir" | grep -vE '^[^:]*/core/[a-z_]+_exports\.cpp:' || true)
if [ -n "$misplaced" ]; then
  echo "C interface functions defined outside core/*_exports.cpp:"
  echo "$misplaced"
  exit 1
fi
echo "exports: every vlm_ function is defined in core/*_exports.cpp"
