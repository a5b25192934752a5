#!/usr/bin/env bash
# Builds gavrel and scans the sample upload in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target gavrel >/dev/null
mkdir -p build/demo-work
status=0
build/gavrel examples/upload examples/suspects.txt build/demo-work | tr '\r' '\n' || status=$?
echo
echo "exit status: $status"
for output in build/demo-work/*; do
  [ -e "$output" ] || continue
  echo "--- $output"
  cat "$output"
done
