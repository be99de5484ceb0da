# Sourced by scripts/test. tidy_check BUILD runs clang-tidy (.clang-tidy's checks) over every source of the programs
# (not the tests) in the compile database of build folder BUILD, which it configures (nothing is built); a finding
# fails. The checks are those of Debian 12's clang-tidy 14: another version finds other things, so it skips.
tidy_check() {
  local build=$1
  local version
  version=$(clang-tidy --version 2>/dev/null | sed -n 's/.*LLVM version \([0-9]*\).*/\1/p')
  if [ "$version" != 14 ] || ! command -v run-clang-tidy-14 >/dev/null; then
    echo "clang-tidy skipped: the checks are set for clang-tidy 14, this is ${version:-none}"
    return 0
  fi
  cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  local root
  root=$(pwd)
  # The programs' own sources: the tests' GoogleTest tables cost ten times as much to analyse (over ten minutes
  # here) and are held to the same compiler warnings.
  run-clang-tidy-14 -p "$build" -j "$jobs" -quiet \
    "^$root/(app|client|connect|contract|launch|netcheck|notice|notice_program|platform|rdpfile|report)/" \
    >"$build/clang-tidy.log" 2>&1 &
  quenlark_wait_saying $! "clang-tidy over the programs' sources" || {
    grep -E '(warning|error): ' "$build/clang-tidy.log" | sort -u
    echo "clang-tidy found the above (whole output in $build/clang-tidy.log)"
    return 1
  }
}
