# Sourced by scripts/test: the "packages" pass, scripts/test-packages (the .deb in fresh minimal Debian 12
# and 13 roots), run in the background beside the suites and reported when they are done.
#   packages_pass start JOBS     starts it, its builds on JOBS processors
#   packages_pass finish         waits for it, prints its output and how long it took; its status
packages_pass() {
  case $1 in
    start)
      PACKAGES_PASS_LOG=$(mktemp)
      PACKAGES_PASS_BEGAN=$SECONDS
      QUENLARK_JOBS=$2 scripts/test-packages >"$PACKAGES_PASS_LOG" 2>&1 &
      PACKAGES_PASS_PID=$!
      echo "Packages pass: started beside the suites (scripts/test-packages, process $PACKAGES_PASS_PID)"
      ;;
    finish)
      [ -n "${PACKAGES_PASS_PID:-}" ] || return 0
      echo "Packages pass: waiting for it"
      local status=0
      quenlark_wait_saying "$PACKAGES_PASS_PID" "the packages pass (scripts/test-packages)" || status=$?
      PACKAGES_PASS_PID=
      cat "$PACKAGES_PASS_LOG"
      rm -f "$PACKAGES_PASS_LOG"
      echo "Packages pass done in $((SECONDS - PACKAGES_PASS_BEGAN)) s (status $status)"
      return "$status"
      ;;
  esac
}
