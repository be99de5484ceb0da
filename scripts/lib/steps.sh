# Tables of steps with one line of result each; sourced by scripts/test-packages.
#   steps_table NAME         starts a table: its steps run in order, and after a failed one the rest are skipped
#   step NAME COMMAND ...    runs COMMAND with its output in a log: "pass", "FAIL" or "skip", the seconds it
#                            took, the lines it printed that start with "> " (what a reader wants to see),
#                            and on a failure the end of its log; it runs in a subshell, under set -e
#   check NAME COMMAND ...   the same for a step the later ones do not build on: its failure skips nothing
# Every result is appended to the file STEPS_RESULTS names ("TABLE<TAB>STEP<TAB>RESULT" lines), so that the
# caller can print the whole table at the end and fail naming each failed step.

STEPS_TABLE= STEPS_TABLE_FAILED=

steps_table() {
  STEPS_TABLE=$1 STEPS_TABLE_FAILED=
  printf '\n%s\n' "$STEPS_TABLE"
}

step() {
  run_step stop "$@"
}

check() {
  run_step go-on "$@"
}

run_step() {
  local after_failure=$1 name=$2
  shift 2
  if [ -n "$STEPS_TABLE_FAILED" ]; then
    printf '  skip  %s (after the failed step "%s")\n' "$name" "$STEPS_TABLE_FAILED"
    printf '%s\t%s\tskip\n' "$STEPS_TABLE" "$name" >>"$STEPS_RESULTS"
    return 0
  fi
  local log started=$SECONDS status=0
  log=$(mktemp)
  # In the background, so that a step that is a shell function still stops at its first failing command:
  # bash ignores set -e in a function called on the left of ||.
  "$@" >"$log" 2>&1 </dev/null &
  wait $! || status=$?
  local result=pass
  [ "$status" -eq 0 ] || result=FAIL
  printf '  %-4s  %s (%d s)\n' "$result" "$name" $((SECONDS - started))
  sed -n 's/^> /        /p' "$log"
  if [ "$status" -ne 0 ]; then
    echo "        ---- the end of its output (status $status):"
    { grep -v '^> ' "$log" || true; } | tail -n 40 | sed 's/^/        | /'
    [ "$after_failure" = stop ] && STEPS_TABLE_FAILED=$name
  fi
  rm -f "$log"
  printf '%s\t%s\t%s\n' "$STEPS_TABLE" "$name" "$result" >>"$STEPS_RESULTS"
  return 0
}
