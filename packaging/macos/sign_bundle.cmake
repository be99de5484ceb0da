# cmake -DAPP=.../Quenlark.app -DIDENTITY="Developer ID Application: ..." -P sign_bundle.cmake
#
# Signs every Mach-O of the bundle from the inside out (a signature covers what it contains, so the
# inner ones come first), each with the hardened runtime and a secure timestamp as notarization asks;
# the bundle's own signature last, over the launcher, Info.plist and resources. No entitlements: the
# bundle loads only its own signed libraries, maps no writable code and sets no DYLD_ variables.
# An empty IDENTITY signs ad hoc, which runs on the Mac that built it and nowhere else. Not yet run on a Mac.
cmake_minimum_required(VERSION 3.25)

if(IDENTITY STREQUAL "")
  set(identity_arguments --sign -)
else()
  set(identity_arguments --sign ${IDENTITY} --timestamp)
endif()

function(sign file)
  execute_process(COMMAND codesign --force --options runtime ${identity_arguments} ${file}
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(contents ${APP}/Contents)
file(GLOB modules ${contents}/Frameworks/ossl-modules/*.dylib)
file(GLOB libraries ${contents}/Frameworks/*.dylib)
foreach(file ${modules} ${libraries} ${contents}/Frameworks/sdl-freerdp3 ${contents}/MacOS/sdl-freerdp)
  sign(${file})
endforeach()
sign(${APP})
execute_process(COMMAND codesign --verify --strict --deep --verbose=2 ${APP} COMMAND_ERROR_IS_FATAL ANY)
