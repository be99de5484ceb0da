# Sourced by scripts/test. run_suite BUILD [CTEST OPTION ...] runs the CTest suite of a build folder.
#
# An end-to-end case that fails gets one more run, alone, once the whole suite has ended: those cases drive
# real compositors, clients and servers in parallel, and a busy machine can make one miss a deadline. A
# case that passes only then is named under "Passed only when run again", so a flaky case stays in sight;
# one that fails twice, or any failing case that is not end-to-end, fails the run.
run_suite() {
  local build=$1
  shift
  local status=0
  ctest --test-dir "$build" -j "$test_jobs" --output-on-failure --timeout 900 "$@" || status=$?
  report_skipped "$build"
  [ "$status" -eq 0 ] && return 0
  local failed_log=$build/Testing/Temporary/LastTestsFailed.log failed
  [ -s "$failed_log" ] || return "$status"
  failed=$(cut -d: -f2- "$failed_log")
  if grep -qv '^e2e[.]' <<<"$failed"; then
    return "$status"
  fi
  echo "Running the failed end-to-end cases once more, one at a time:"
  sed 's/^/  /' <<<"$failed"
  status=0
  ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 900 "$@" || status=$?
  [ "$status" -eq 0 ] || return "$status"
  echo "Passed only when run again ($(wc -l <<<"$failed")):"
  sed 's/^/  /' <<<"$failed"
}
