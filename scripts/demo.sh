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
# The verdict a board's upload processor would take from the two.
echo
if [ "$status" -eq 1 ]; then
  echo "outcome: status 1, the list could not be opened: no verdict; fix the list"
elif [ -e build/demo-work/Message.dat ]; then
  echo "outcome: status $status with a report: reject the upload, it holds files on the list (Message.dat names them)"
elif [ "$status" -eq 0 ]; then
  echo "outcome: status 0 and no report: the whole upload was scanned and nothing on the list was found; accept it"
else
  echo "outcome: status $status and no report: the upload could not be scanned whole; do not accept it"
fi
