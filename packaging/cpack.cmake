# The .deb: `cpack` in the build tree, after building. The bundle goes to /usr/lib/quenlark with /usr/bin/quenlark
# linking to it, the desktop entry, MIME package, icons, metainfo and documents under /usr/share.
#
# The update channel, when QUENLARK_APT_REPOSITORY and QUENLARK_APT_KEY are given: the package installs the
# key as /usr/share/keyrings/quenlark-archive-keyring.gpg and the conffile
# /etc/apt/sources.list.d/quenlark.sources naming
#     URIs: <QUENLARK_APT_REPOSITORY>   Suites: stable   Components: main   Signed-By: that keyring
# so a repository serves the package as <repository>/dists/stable/main/binary-<arch>/Packages, with
# dists/stable/InRelease (or Release and Release.gpg) signed by that key.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quenlark)
set(CPACK_PACKAGE_VERSION ${QUENLARK_BUILD_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${QUENLARK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUENLARK_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "远程电脑 - opens the connection links of 「我的电脑」 in an RDP client")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The desktop's handler of quenlark: links and RDP files.\nIt redeems a link's one-time token with the service, checks the route to the\nremote computer and starts the FreeRDP client with the connection's details;\nwhen the session ends it explains why in one notice.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Listed by hand rather than by dpkg-shlibdeps, so the package reads the same on every build machine; the
# package test compares it with what dpkg-shlibdeps finds. libssl3 holds the OpenSSL modules folder that
# Frameworks/ossl-modules links to; ca-certificates lets the launcher verify the service over https.
# The client, in the adapter's order: apt takes the first alternative it can install. xfreerdp3 keeps the
# client contract and shows the first frame about twice as fast as 2.11; on a Debian 12 without backports
# only xfreerdp 2.11 can be installed, which keeps the contract too; the SDL client (a failure status when
# the user closes its window, no clipboard in Debian's SDL2 build) only where neither can be had.
# QtDBus: the notice program asks the settings portal for the desktop's light or dark style.
# qt6-wayland lets the notices show on a Wayland session without X, where Qt has no other plugin; the SDL
# client, the one that keeps the contract there, gets its title bar from libdecor's plugin. Every notice is
# Chinese, and a minimal system has no font that draws it: any of three CJK fonts every Debian release has.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6dbus6 (>= 6.4), qt6-qpa-plugins, qt6-wayland, libxcb1, libxcb-randr0, libxcb-res0, libssl3, ca-certificates, freerdp3-x11 | freerdp2-x11 | freerdp3-sdl, libdecor-0-plugin-1-cairo, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, desktop-file-utils, shared-mime-info, freerdp3-sdl")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${QUENLARK_CONFFILES})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
# Every member's time is the tree's (CPack's DEB generator reads SOURCE_DATE_EPOCH while it packs), so two
# builds of one commit give the same bytes.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack_time.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE}
     CONTENT "set(ENV{SOURCE_DATE_EPOCH} ${QUENLARK_SOURCE_DATE_EPOCH})\n")
include(CPack)
