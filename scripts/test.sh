#!/usr/bin/env bash
# Builds gavrel twice, plain and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test on both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh dosbox unzip
jobs=$(nproc)
for variant in plain sanitize; do
  dir=build
  flags=()
  if [ "$variant" = sanitize ]; then
    dir=build-sanitize
    flags=(-DGAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  fi
  echo "=== $variant build in $dir"
  cmake -S . -B "$dir" -DGAVREL_WERROR=ON "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
