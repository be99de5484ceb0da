# Sourced by the scripts that install, build and wait: each long step says how far it is at least every
# QUENLARK_PROGRESS_SECONDS (15 by default), so a run is never silent for long.
QUENLARK_PROGRESS_SECONDS=${QUENLARK_PROGRESS_SECONDS:-15}

# The seconds left until the next progress line is due, the last having been told at told (at least one).
quenlark_seconds_left() {
  local left=$((QUENLARK_PROGRESS_SECONDS - (SECONDS - $1)))
  echo $((left > 0 ? left : 1))
}

# Reads apt-get's status lines (APT::Status-Fd) on standard input and prints a line at each tenth of the
# download and of the installation, and at least every QUENLARK_PROGRESS_SECONDS while it goes on; other
# lines (dpkg's own) are dropped.
quenlark_apt_progress() {
  local line kind=working percent=0 step told=$SECONDS last_kind= last_step=-10 status
  while true; do
    status=0
    IFS= read -r -t "$(quenlark_seconds_left "$told")" line || status=$?
    # read's status is above 128 on a time-out; anything else is the end of apt's output.
    [ "$status" -eq 0 ] || [ "$status" -gt 128 ] || break
    case $line in
      dlstatus:*) kind=downloading ;;
      pmstatus:*) kind=installing ;;
      *)
        if ((SECONDS - told >= QUENLARK_PROGRESS_SECONDS)); then
          echo "  apt: $kind, still at ${percent%%.*}%"
          told=$SECONDS
        fi
        continue
        ;;
    esac
    IFS=: read -r _ _ percent _ <<<"$line"
    step=${percent%%.*}
    step=$((${step:-0} / 10 * 10))
    if [ "$kind" != "$last_kind" ] || [ "$step" -gt "$last_step" ] || ((SECONDS - told >= QUENLARK_PROGRESS_SECONDS)); then
      echo "  apt: $kind, ${percent%%.*}% (${line##*:})"
      told=$SECONDS last_kind=$kind last_step=$step
    fi
  done
}

# Runs apt-get with the given arguments (a command prefix such as sudo first, when given: quenlark_apt sudo
# install ...), printing its progress as quenlark_apt_progress does; its errors still reach standard error.
# The status lines come on standard output, since sudo closes every other descriptor.
quenlark_apt() {
  local prefix=()
  while [ $# -gt 0 ] && [ "$1" != apt-get ]; do
    prefix+=("$1")
    shift
  done
  shift
  "${prefix[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq -o APT::Status-Fd=1 "$@" | quenlark_apt_progress
}

# Copies a build's output from standard input to the file log and prints "label: N%" as the build passes
# each tenth, and every QUENLARK_PROGRESS_SECONDS while it stays at one; a build's errors stay in log.
quenlark_build_progress() {
  local label=$1 log=$2 line percent=0 shown=-10 told=$SECONDS began=$SECONDS status
  : >"$log"
  while true; do
    if IFS= read -r -t "$(quenlark_seconds_left "$told")" line; then
      printf '%s\n' "$line" >>"$log"
      if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then
        percent=${BASH_REMATCH[1]}
      fi
      if [ "$percent" -ge $((shown + 10)) ] || ((SECONDS - told >= QUENLARK_PROGRESS_SECONDS)); then
        echo "  $label: $percent%"
        shown=$percent told=$SECONDS
      fi
    else
      status=$?
      # read's status is above 128 on a time-out; anything else is the end of the build's output.
      [ "$status" -gt 128 ] || break
      echo "  $label: $percent%, still building ($((SECONDS - began)) s in)"
      told=$SECONDS
    fi
  done
}

# Copies standard input to standard output, and says that label is still at work whenever no line came for
# QUENLARK_PROGRESS_SECONDS (a build compiling its largest files, a test that runs for a minute).
quenlark_heartbeat() {
  local label=$1 line told=$SECONDS began=$SECONDS status
  while true; do
    status=0
    IFS= read -r -t "$(quenlark_seconds_left "$told")" line || status=$?
    if [ "$status" -eq 0 ]; then
      printf '%s\n' "$line"
    elif [ "$status" -gt 128 ]; then
      echo "  $label: still at work ($((SECONDS - began)) s in)"
    else
      [ -n "$line" ] && printf '%s' "$line"
      break
    fi
    told=$SECONDS
  done
}

# Waits for the process pid, saying every QUENLARK_PROGRESS_SECONDS that it still waits for what; returns
# the process's status.
quenlark_wait_saying() {
  local pid=$1 what=$2 began=$SECONDS told=$SECONDS
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    if kill -0 "$pid" 2>/dev/null && ((SECONDS - told >= QUENLARK_PROGRESS_SECONDS)); then
      echo "  still waiting for $what ($((SECONDS - began)) s)"
      told=$SECONDS
    fi
  done
  wait "$pid"
}
