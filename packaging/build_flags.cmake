# The flags Debian builds its own packages with: dpkg-buildflags with every hardening feature on (stack
# protector, FORTIFY, read-only relocations bound at start), what the toolchain has beyond this dpkg's
# list (stack clash and control-flow protection; Debian 12's dpkg does not add them yet), and no build
# folder in what is built, so that two folders build the same bytes. Sanitizer and fuzz builds keep their
# own instrumentation and are never packaged.
if(QUENLARK_SANITIZE OR QUENLARK_FUZZ OR APPLE)
  set(package_flags_default OFF)
else()
  set(package_flags_default ON)
endif()
option(QUENLARK_PACKAGE_FLAGS "Build with Debian's hardening flags and without build paths, as packages are"
       ${package_flags_default})
if(NOT QUENLARK_PACKAGE_FLAGS)
  return()
endif()

find_program(QUENLARK_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT QUENLARK_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags not found: install dpkg-dev, or configure with -DQUENLARK_PACKAGE_FLAGS=OFF")
endif()

# Each kind of flag from dpkg-buildflags, without what the build type and the path maps below decide.
function(quenlark_dpkg_flags variable kind)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${QUENLARK_DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*|f(file|debug|macro)-prefix-map=.*)$")
  set(${variable} ${flags} PARENT_SCOPE)
endfunction()

quenlark_dpkg_flags(cppflags CPPFLAGS)
quenlark_dpkg_flags(cxxflags CXXFLAGS)
quenlark_dpkg_flags(ldflags LDFLAGS)
foreach(flag ${cppflags} ${cxxflags})
  if(flag MATCHES "^-D_FORTIFY_SOURCE=")
    # FORTIFY needs optimisation; without it glibc warns on every file, which QUENLARK_WERROR makes fatal.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${ldflags})

include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "QUENLARK_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported} AND NOT flag IN_LIST cxxflags)
    add_compile_options(${flag})
  endif()
endforeach()

# The sources as ".", the build folder as "build": the debug information, the build ids computed from it
# and __FILE__ name no folder of the machine that built them. The build folder's map comes last, as it
# wins where the build folder lies inside the tree.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
