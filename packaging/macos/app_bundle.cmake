# The .app on a Mac. Written before any Mac has configured it: docs/macos.md lists what only a Mac can
# show. Never included on Linux.
#
#   Quenlark.app/Contents/Info.plist                 written from the cache variables, as Info.json is
#   Quenlark.app/Contents/PkgInfo
#   Quenlark.app/Contents/MacOS/quenlark             the launcher (CFBundleExecutable)
#   Quenlark.app/Contents/MacOS/sdl-freerdp          the client adapter: the hand-off starts it beside the launcher
#   Quenlark.app/Contents/Frameworks/sdl-freerdp3    FreeRDP's SDL client, the client the adapter runs on a Mac
#   Quenlark.app/Contents/Frameworks/*.dylib         every library it loads outside the system, as @rpath/<file>
#   Quenlark.app/Contents/Frameworks/ossl-modules/   OpenSSL's provider modules (legacy.dylib), OPENSSL_MODULES
#   Quenlark.app/Contents/Resources/quenlark.icns

if(QUENLARK_BUNDLE_IDENTIFIER STREQUAL "")
  message(FATAL_ERROR "The macOS bundle needs QUENLARK_BUNDLE_IDENTIFIER (reverse-DNS)")
endif()
# The Qt/Linux platform calls Linux-only system interfaces; the launcher links the AppKit one there.
if(NOT TARGET quenlark_platform_mac)
  message(FATAL_ERROR "The macOS platform (platform/mac/) is not written yet: see docs/macos.md")
endif()

set(QUENLARK_FREERDP_PREFIX "" CACHE PATH
    "Install prefix of the FreeRDP 3 built for the bundle (WITH_CLIENT_SDL=ON, WITH_BINARY_VERSIONING=ON)")
set(QUENLARK_CODESIGN_IDENTITY "" CACHE STRING
    "Signing identity, \"Developer ID Application: ...\"; empty signs ad hoc, enough to run on this Mac")
set(QUENLARK_NOTARY_PROFILE "" CACHE STRING "Keychain profile of xcrun notarytool store-credentials")
if(NOT EXISTS "${QUENLARK_FREERDP_PREFIX}/bin/sdl-freerdp3")
  message(FATAL_ERROR "QUENLARK_FREERDP_PREFIX must hold bin/sdl-freerdp3")
endif()

set(QUENLARK_APP ${CMAKE_BINARY_DIR}/bundle/Quenlark.app)
set(contents ${QUENLARK_APP}/Contents)

set_target_properties(quenlark sdl-freerdp PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${contents}/MacOS)
quenlark_write_info_plist(${contents}/Info.plist)
file(WRITE ${contents}/PkgInfo "APPL????")

# The icon from the renderings the Linux package installs; iconutil takes the sizes the set names.
set(iconset ${CMAKE_CURRENT_BINARY_DIR}/quenlark.iconset)
file(MAKE_DIRECTORY ${iconset})
set(icon_files "")
foreach(pair "16x16;icon_16x16" "32x32;icon_16x16@2x" "32x32;icon_32x32" "64x64;icon_32x32@2x"
             "128x128;icon_128x128" "256x256;icon_128x128@2x" "256x256;icon_256x256")
  list(GET pair 0 size)
  list(GET pair 1 name)
  file(COPY_FILE ${CMAKE_SOURCE_DIR}/packaging/icons/hicolor/${size}/apps/quenlark.png ${iconset}/${name}.png)
  list(APPEND icon_files ${iconset}/${name}.png)
endforeach()
add_custom_command(OUTPUT ${contents}/Resources/quenlark.icns
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${contents}/Resources
                   COMMAND iconutil -c icns -o ${contents}/Resources/quenlark.icns ${iconset}
                   DEPENDS ${icon_files}
                   VERBATIM)
add_custom_target(quenlark_icon ALL DEPENDS ${contents}/Resources/quenlark.icns)

# FreeRDP's client and what it loads, made relocatable inside the bundle; signed ad hoc afterwards, as
# Apple silicon runs no unsigned code and install_name_tool breaks the signature it finds.
add_custom_target(quenlark_frameworks ALL
                  COMMAND ${CMAKE_COMMAND} -DFREERDP_PREFIX=${QUENLARK_FREERDP_PREFIX}
                          -DOPENSSL_MODULES=${QUENLARK_OSSL_MODULES} -DFRAMEWORKS=${contents}/Frameworks
                          -P ${CMAKE_CURRENT_LIST_DIR}/bundle_frameworks.cmake
                  VERBATIM)

# Developer ID signature of every Mach-O, inside out, with the hardened runtime; then notarization.
add_custom_target(quenlark_sign
                  COMMAND ${CMAKE_COMMAND} -DAPP=${QUENLARK_APP} -DIDENTITY=${QUENLARK_CODESIGN_IDENTITY}
                          -P ${CMAKE_CURRENT_LIST_DIR}/sign_bundle.cmake
                  DEPENDS quenlark sdl-freerdp quenlark_frameworks quenlark_icon
                  VERBATIM)
add_custom_target(quenlark_notarize
                  COMMAND ditto -c -k --keepParent ${QUENLARK_APP} ${CMAKE_BINARY_DIR}/Quenlark.zip
                  COMMAND xcrun notarytool submit ${CMAKE_BINARY_DIR}/Quenlark.zip
                          --keychain-profile ${QUENLARK_NOTARY_PROFILE} --wait
                  COMMAND xcrun stapler staple ${QUENLARK_APP}
                  COMMAND spctl --assess --type execute --verbose=4 ${QUENLARK_APP}
                  DEPENDS quenlark_sign
                  VERBATIM)
