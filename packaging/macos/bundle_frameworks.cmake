# cmake -DFREERDP_PREFIX=... -DOPENSSL_MODULES=... -DFRAMEWORKS=.../Contents/Frameworks -P bundle_frameworks.cmake
#
# Copies FreeRDP's SDL client, OpenSSL's provider modules and every library they load from outside the
# system into the bundle's Frameworks folder, and rewrites their load commands so that they find each
# other there and nowhere else: install names @rpath/<file>, the client's run path @executable_path, the
# libraries' @loader_path, the modules' @loader_path/.. (libcrypto lies one folder up). Not yet run on a Mac.
cmake_minimum_required(VERSION 3.25)

set(client ${FRAMEWORKS}/sdl-freerdp3)
file(MAKE_DIRECTORY ${FRAMEWORKS}/ossl-modules)
file(COPY_FILE ${FREERDP_PREFIX}/bin/sdl-freerdp3 ${client})
file(GLOB modules ${OPENSSL_MODULES}/*.dylib)
file(COPY ${modules} DESTINATION ${FRAMEWORKS}/ossl-modules)
file(GLOB copied_modules ${FRAMEWORKS}/ossl-modules/*.dylib)

file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES ${client}
     MODULES ${copied_modules}
     RESOLVED_DEPENDENCIES_VAR libraries
     UNRESOLVED_DEPENDENCIES_VAR unresolved
     DIRECTORIES ${FREERDP_PREFIX}/lib
     PRE_EXCLUDE_REGEXES "^/usr/lib/" "^/System/"
     POST_EXCLUDE_REGEXES "^/usr/lib/" "^/System/")
if(unresolved)
  message(FATAL_ERROR "Libraries the client loads that were not found: ${unresolved}")
endif()

# Each library is copied under the file name of its install name (otool -D), which is what the others
# reference, from the file itself rather than the symlink that may have led to it.
set(bundled "")
foreach(library ${libraries})
  execute_process(COMMAND otool -D ${library} OUTPUT_VARIABLE identity COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "\n([^\n]+)" identity "${identity}")
  get_filename_component(name "${CMAKE_MATCH_1}" NAME)
  get_filename_component(real ${library} REALPATH)
  file(COPY_FILE ${real} ${FRAMEWORKS}/${name})
  file(CHMOD ${FRAMEWORKS}/${name} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND bundled ${name})
endforeach()

# The load commands a Mach-O names its libraries with, as otool -L prints them.
function(linked_names file variable)
  execute_process(COMMAND otool -L ${file} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n\t[^ \n]+" entries "${listing}")
  list(TRANSFORM entries STRIP)
  set(${variable} ${entries} PARENT_SCOPE)
endfunction()

function(run_paths file variable)
  execute_process(COMMAND otool -l ${file} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "LC_RPATH\n[^\n]*\n[^\n]* path ([^ ]+)" entries "${listing}")
  set(paths "")
  foreach(entry ${entries})
    string(REGEX REPLACE ".* path ([^ ]+)$" "\\1" path "${entry}")
    list(APPEND paths ${path})
  endforeach()
  set(${variable} ${paths} PARENT_SCOPE)
endfunction()

# Points every reference to a bundled library at @rpath, drops the build's run paths, adds its own.
function(relocate file own_run_path)
  linked_names(${file} references)
  foreach(reference ${references})
    get_filename_component(name ${reference} NAME)
    if(name IN_LIST bundled AND NOT reference STREQUAL "@rpath/${name}")
      execute_process(COMMAND install_name_tool -change ${reference} @rpath/${name} ${file}
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  endforeach()
  run_paths(${file} old_paths)
  foreach(path ${old_paths})
    execute_process(COMMAND install_name_tool -delete_rpath ${path} ${file} COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  execute_process(COMMAND install_name_tool -add_rpath ${own_run_path} ${file} COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND codesign --force --sign - ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

foreach(name ${bundled})
  execute_process(COMMAND install_name_tool -id @rpath/${name} ${FRAMEWORKS}/${name} COMMAND_ERROR_IS_FATAL ANY)
  relocate(${FRAMEWORKS}/${name} @loader_path)
endforeach()
foreach(module ${copied_modules})
  relocate(${module} @loader_path/..)
endforeach()
relocate(${client} @executable_path)
