# Run at install time (install(SCRIPT)), so the entry names the prefix actually installed to, also with
# `cmake --install --prefix`. Expects QUENLARK_DESKTOP_TEMPLATE, QUENLARK_MIME_PACKAGE, QUENLARK_ICONS_DIR,
# QUENLARK_STAGING_DIR and QUENLARK_DESKTOP_DATA_DIR (empty: automatic) to be set by the including rule, and
# QUENLARK_METAINFO, the AppStream file that names the entry, unless only the entry is wanted.

# Packages (installs under DESTDIR) put desktop files where the distribution's packages do; an install for
# real on this machine puts them where the administrator's own files go. Both are searched by default.
set(data_dir "${QUENLARK_DESKTOP_DATA_DIR}")
if(data_dir STREQUAL "")
  if("$ENV{DESTDIR}" STREQUAL "")
    set(data_dir /usr/local/share)
  else()
    set(data_dir /usr/share)
  endif()
endif()

set(launcher "${CMAKE_INSTALL_PREFIX}/lib/quenlark/quenlark")
if(launcher MATCHES "[\r\n]")
  message(FATAL_ERROR "The install prefix holds a line break; a desktop entry cannot name it.")
endif()
# Desktop entry Exec rules: an argument with reserved characters is double-quoted with \ " ` $ escaped,
# a literal % is doubled, and the value as a whole is a string in which each backslash is doubled again.
set(exec "${launcher}")
if(exec MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" QUENLARK_DESKTOP_EXEC "${exec}")

# One staging folder per destination, so installs to different places (cpack and cmake --install, say)
# may run at the same time.
string(MD5 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}|${data_dir}")
set(staging "${QUENLARK_STAGING_DIR}/${destination}")
configure_file("${QUENLARK_DESKTOP_TEMPLATE}" "${staging}/quenlark.desktop" @ONLY)
configure_file("${QUENLARK_MIME_PACKAGE}" "${staging}/quenlark.xml" COPYONLY)
file(INSTALL DESTINATION "${data_dir}/applications" TYPE FILE FILES "${staging}/quenlark.desktop")
file(INSTALL DESTINATION "${data_dir}/mime/packages" TYPE FILE FILES "${staging}/quenlark.xml")
if(NOT "${QUENLARK_METAINFO}" STREQUAL "")
  file(INSTALL DESTINATION "${data_dir}/metainfo" TYPE FILE FILES "${QUENLARK_METAINFO}")
endif()
file(INSTALL DESTINATION "${data_dir}/icons" TYPE DIRECTORY FILES "${QUENLARK_ICONS_DIR}/hicolor")
file(INSTALL DESTINATION "${data_dir}/icons/hicolor/scalable/apps" TYPE FILE FILES "${QUENLARK_ICONS_DIR}/quenlark.svg")

# Under DESTDIR the files are only laid out (a package's own scripts refresh the caches where it is
# installed); for real, refresh them now and make the launcher this user's handler of the scheme.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()
function(quenlark_refresh tool)
  find_program(program ${tool} NO_CACHE)
  if(NOT program)
    message(STATUS "${tool} not found: install desktop-file-utils, shared-mime-info and xdg-utils, then reinstall")
    return()
  endif()
  execute_process(COMMAND ${program} ${ARGN} RESULT_VARIABLE result)
  if(result EQUAL 0)
    message(STATUS "Ran: ${tool} ${ARGN}")
  else()
    message(WARNING "${tool} ${ARGN} failed (${result})")
  endif()
endfunction()
quenlark_refresh(update-desktop-database -q "${data_dir}/applications")
quenlark_refresh(update-mime-database "${data_dir}/mime")
# xdg-mime of xdg-utils 1.2.1 (Debian 13) writes nothing when the user's configuration folder does not exist yet.
if(NOT "$ENV{XDG_CONFIG_HOME}" STREQUAL "")
  file(MAKE_DIRECTORY "$ENV{XDG_CONFIG_HOME}")
elseif(NOT "$ENV{HOME}" STREQUAL "")
  file(MAKE_DIRECTORY "$ENV{HOME}/.config")
endif()
quenlark_refresh(xdg-mime default quenlark.desktop x-scheme-handler/quenlark)
