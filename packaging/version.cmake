# The build's version and time, one for the package, the bundle's dictionaries and the trace lines.
#
# quenlark_build_version(<version variable> <epoch variable> <watched files variable> <source dir> <base> <given>)
#   version: <given> when it is not empty; otherwise <base>+git<commits>.<hash> of the tree's HEAD. The count
#     of commits grows with every commit, and dpkg compares digit runs as numbers, so git10 follows git9.
#   epoch: SOURCE_DATE_EPOCH of the environment when set, else the time of HEAD's commit, else the time of
#     the tree's CMakeLists.txt (a tree unpacked from an archive keeps it): the date every built file and
#     archive member carries, so two builds of one tree are the same bytes.
#   watched files: git's files that change when HEAD moves; a configure that depends on them runs again
#     before the next build, so a build never keeps the version of an older commit.
# A tree that is not the top of a git work tree, given no version, stops the configure: a version made up
# there would not order against the builds of the tree's commits.
#
# Also usable as a script, which prints the version:
#   cmake -DQUENLARK_SOURCE_DIR=<tree> [-DQUENLARK_VERSION=<given>] -P packaging/version.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(quenlark_build_version version_variable epoch_variable watched_variable source_dir base given)
  set(watched "")
  set(commit_time "")
  find_program(QUENLARK_GIT git)
  set(top "")
  if(QUENLARK_GIT AND EXISTS "${source_dir}/.git")
    execute_process(COMMAND "${QUENLARK_GIT}" -C "${source_dir}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      set(top "")
    endif()
  endif()
  file(REAL_PATH "${source_dir}" real_source)
  if(NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
  endif()

  if(NOT top STREQUAL "" AND top STREQUAL real_source)
    macro(quenlark_git output)
      execute_process(COMMAND "${QUENLARK_GIT}" -C "${source_dir}" ${ARGN} OUTPUT_VARIABLE ${output}
                      OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_VARIABLE errors)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "git ${ARGN} failed in ${source_dir}: ${errors}")
      endif()
    endmacro()
    quenlark_git(commit_time log -1 --format=%ct HEAD)
    if(given STREQUAL "")
      quenlark_git(count rev-list --count HEAD)
      quenlark_git(hash rev-parse HEAD)
      string(SUBSTRING "${hash}" 0 7 hash)
      quenlark_git(shallow rev-parse --is-shallow-repository)
      if(shallow STREQUAL "true")
        message(WARNING "${source_dir} is a shallow clone: its ${count} commits are not the whole history, so "
                        "this build's version does not order against others. Fetch the history "
                        "(git fetch --unshallow) or give QUENLARK_VERSION.")
      endif()
      set(given "${base}+git${count}.${hash}")
    endif()
    # HEAD, the branch it names (in the common folder of a linked work tree) and the packed refs.
    # A detached HEAD names no branch.
    execute_process(COMMAND "${QUENLARK_GIT}" -C "${source_dir}" symbolic-ref -q HEAD OUTPUT_VARIABLE branch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(paths HEAD packed-refs)
    if(NOT branch STREQUAL "")
      list(APPEND paths "${branch}")
    endif()
    foreach(path ${paths})
      quenlark_git(file rev-parse --path-format=absolute --git-path "${path}")
      if(EXISTS "${file}")
        list(APPEND watched "${file}")
      endif()
    endforeach()
  elseif(given STREQUAL "")
    message(FATAL_ERROR "${source_dir} is no git work tree of its own, so it has no version to build: give one "
                        "with -DQUENLARK_VERSION=<version> (or the environment's QUENLARK_VERSION).")
  endif()

  # A Debian version: dpkg refuses anything else, and the same string goes into the other dictionaries.
  if(NOT given MATCHES "^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$" OR given MATCHES "-$")
    message(FATAL_ERROR "QUENLARK_VERSION '${given}' is no package version: it starts with a digit and holds "
                        "only letters, digits and . + ~ - (an epoch 'N:' before it).")
  endif()

  if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  elseif(NOT commit_time STREQUAL "")
    set(epoch "${commit_time}")
  else()
    file(TIMESTAMP "${source_dir}/CMakeLists.txt" epoch "%s" UTC)
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH '${epoch}' is no count of seconds")
  endif()

  set(${version_variable} "${given}" PARENT_SCOPE)
  set(${epoch_variable} "${epoch}" PARENT_SCOPE)
  set(${watched_variable} "${watched}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED QUENLARK_VERSION)
    set(QUENLARK_VERSION "$ENV{QUENLARK_VERSION}")
  endif()
  file(STRINGS "${QUENLARK_SOURCE_DIR}/CMakeLists.txt" project_line REGEX "^project\\(quenlark VERSION ")
  string(REGEX REPLACE ".* VERSION ([0-9.]+).*" "\\1" base "${project_line}")
  quenlark_build_version(version epoch watched "${QUENLARK_SOURCE_DIR}" "${base}" "${QUENLARK_VERSION}")
  # Standard output: message() writes to standard error.
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${version}")
endif()
