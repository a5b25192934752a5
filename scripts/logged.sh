# Sourced by the scripts that build: `logged TITLE COMMAND...` runs the
# command with its whole output kept in build-logs/, and prints that
# output only when the command fails.
logged() {
  local title=$1
  shift
  mkdir -p build-logs
  local log
  log="build-logs/$(echo "$title" | tr -c 'A-Za-z0-9\n' '-').log"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && return 0
  echo "FAILED: $title (exit status $status); its output, also in $log:" >&2
  cat "$log" >&2
  return "$status"
}
