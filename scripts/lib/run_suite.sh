# Sourced by scripts/test. run_suite BUILD [CTEST OPTION ...] runs the CTest suite of a build folder.
#
# An end-to-end case that fails gets one more run, alone, once the whole suite has ended: those cases drive
# real compositors, clients and servers in parallel, and a busy machine can make one miss a deadline. A
# case that passes only then is named under "Passed only when run again", so a flaky case stays in sight;
# one that fails twice, or any failing case that is not end-to-end, fails the run. The skipped cases are
# listed by reason after the suite, and the failed ones last, where a failing run ends.
run_suite() {
  local build=$1
  shift
  local status=0
  ctest --test-dir "$build" -j "$test_jobs" --output-on-failure --timeout 900 "$@" 2>&1 | quenlark_heartbeat tests ||
    status=$?
  /usr/bin/python3 scripts/lib/suite_report.py skipped "$build"
  [ "$status" -eq 0 ] && return 0
  local failed
  failed=$(/usr/bin/python3 scripts/lib/suite_report.py failed "$build")
  if [ -n "$failed" ] && ! grep -qv '^e2e[.]' <<<"$failed"; then
    echo "Running the failed end-to-end cases once more, one at a time:"
    sed 's/^/  /' <<<"$failed"
    status=0
    ctest --test-dir "$build" --rerun-failed --output-on-failure --timeout 900 "$@" 2>&1 | quenlark_heartbeat tests ||
      status=$?
    if [ "$status" -eq 0 ]; then
      echo "Passed only when run again ($(wc -l <<<"$failed")):"
      sed 's/^/  /' <<<"$failed"
      return 0
    fi
    failed=$(/usr/bin/python3 scripts/lib/suite_report.py failed "$build")
  fi
  echo "Failed in $build ($(grep -c . <<<"$failed")):"
  sed 's/^/  /' <<<"${failed:-(CTest named none: see its output above)}"
  return "$status"
}

# The CTest jobs for a machine that builds with jobs jobs: one more, since the end-to-end cases spend much of
# their time waiting, but never more than 8, for the displays and sessions they start.
quenlark_test_jobs() {
  local jobs=$(($1 + 1))
  echo $((jobs > 8 ? 8 : jobs))
}
