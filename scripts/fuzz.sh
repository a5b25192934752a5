#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for a bounded time, all at
# once. Fails on any finding; a finding is left in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
source scripts/logged.sh
logged "install packages for fuzzing" bash scripts/deps.sh clang libclang-rt-14-dev \
  zip p7zip-full bzip2 xz-utils zstd jlha-utils cpio gcab
dir=build-fuzz
logged "configure the fuzz build" env CXX=clang++ cmake -S . -B "$dir" -DGAVREL_FUZZ=ON -DGAVREL_DOS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
mapfile -t targets < tests/fuzz/targets
logged "build the fuzz targets" cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"
logged "make the archive seeds" bash tests/fuzz/make_archive_seeds.sh "$dir/seeds/archive"
mkdir -p "$dir/findings"
pids=()
for target in "${targets[@]}"; do
  work="$dir/corpus/$target"
  seeds="tests/fuzz/corpus/$target"
  [ "$target" = archive ] && seeds="$dir/seeds/archive"
  mkdir -p "$work"
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  "$dir/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$dir/findings/$target-" "$work" "$seeds" \
    >"$dir/fuzz_$target.log" 2>&1 &
  pids+=("$!:$target")
done
failed=0
for entry in "${pids[@]}"; do
  pid=${entry%%:*} target=${entry#*:}
  if wait "$pid"; then
    echo "ok    fuzz_$target: $(grep -Eo 'Done [0-9]+ runs' "$dir/fuzz_$target.log" | tail -1)"
  else
    echo "FAIL  fuzz_$target (log: $dir/fuzz_$target.log)"
    tail -40 "$dir/fuzz_$target.log"
    failed=$((failed + 1))
  fi
done
echo "$((${#targets[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
