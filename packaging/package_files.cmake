# What a distribution's package carries beside the bundle: who made it and where it lives, the copyright
# and changelog every Debian package has, a manual page for /usr/bin/quenlark, the AppStream metainfo
# software centres list it by, and, when it is given one, the update channel apt follows.

set(QUENLARK_MAINTAINER "Quenlark developers <developers@quenlark.com>" CACHE STRING
    "The package's Maintainer: a name and an address that reaches the people who build it (a default to override)")
set(QUENLARK_HOMEPAGE "https://www.quenlark.com/" CACHE STRING
    "The product's website, the package's Homepage; the metainfo's id is its domain reversed (a default to override)")
set(QUENLARK_APT_REPOSITORY "" CACHE STRING
    "The apt repository the package points apt at for updates (https; http only on loopback); empty: none")
set(QUENLARK_APT_KEY "" CACHE FILEPATH
    "The public key (armoured or binary) that signs QUENLARK_APT_REPOSITORY")

if(NOT QUENLARK_MAINTAINER MATCHES "^[^<>\n]+ <[^<>@ \n]+@[^<>@ \n]+>$")
  message(FATAL_ERROR "QUENLARK_MAINTAINER '${QUENLARK_MAINTAINER}' is not 'Name <address>'")
endif()
if(NOT QUENLARK_HOMEPAGE MATCHES "^https?://([A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+)(/[^ \n]*)?$")
  message(FATAL_ERROR "QUENLARK_HOMEPAGE '${QUENLARK_HOMEPAGE}' is not an http(s) address with a domain")
endif()
# The metainfo's id: reverse-DNS of the website's domain (without its www.), then the program's name.
string(TOLOWER "${CMAKE_MATCH_1}" domain)
string(REGEX REPLACE "^www\\." "" domain "${domain}")
string(REPLACE "." ";" labels "${domain}")
list(REVERSE labels)
string(REPLACE "-" "_" labels "${labels}")
list(JOIN labels "." developer_id)
set(QUENLARK_APPSTREAM_ID "${developer_id}.launcher")

set(documents ${CMAKE_CURRENT_BINARY_DIR}/documents)
file(MAKE_DIRECTORY ${documents})

# Compressed the way Debian's tools do it: the best level, and no name or time of the file in the header.
function(quenlark_gzip source output)
  execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${output} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip of ${source} failed")
  endif()
endfunction()

# The changelog: one entry for this build, with the latest changes as the history tells them; dated with
# the tree's time, so it is the same for every build of the commit.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changes "")
if(EXISTS ${CMAKE_SOURCE_DIR}/.git AND QUENLARK_GIT)
  execute_process(COMMAND ${QUENLARK_GIT} -C ${CMAKE_SOURCE_DIR} log -30 --no-merges "--format=%w(78,2,4)* %s"
                  OUTPUT_VARIABLE changes RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(changes "")
  endif()
endif()
if(changes STREQUAL "")
  set(changes "  * Built from a source tree without its history.\n")
endif()
file(CONFIGURE OUTPUT ${documents}/changelog @ONLY CONTENT
"quenlark (@QUENLARK_BUILD_VERSION@) stable; urgency=medium

@changes@
 -- @QUENLARK_MAINTAINER@  @changelog_date@
")
quenlark_gzip(${documents}/changelog ${documents}/changelog.gz)
quenlark_gzip(${CMAKE_CURRENT_SOURCE_DIR}/quenlark.1 ${documents}/quenlark.1.gz)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright ${documents}/changelog.gz DESTINATION share/doc/quenlark)
install(FILES ${documents}/quenlark.1.gz DESTINATION share/man/man1)

# The metainfo, installed beside the desktop entry it names (install_desktop_entry.cmake).
string(TIMESTAMP release_date "%Y-%m-%d" UTC)
string(REGEX REPLACE " <.*" "" developer_name "${QUENLARK_MAINTAINER}")
quenlark_xml_text(QUENLARK_APPSTREAM_DEVELOPER_NAME "${developer_name}")
quenlark_xml_text(QUENLARK_APPSTREAM_DEVELOPER "${developer_id}")
quenlark_xml_text(homepage "${QUENLARK_HOMEPAGE}")
set(QUENLARK_METAINFO ${documents}/${QUENLARK_APPSTREAM_ID}.metainfo.xml)
configure_file(quenlark.metainfo.xml.in ${QUENLARK_METAINFO} @ONLY)

# The update channel, when one is given: the key and the apt source (apt_channel.cmake), the source a
# conffile, so an administrator's change to it is kept.
include(apt_channel.cmake)
quenlark_apt_channel("${QUENLARK_APT_REPOSITORY}" "${QUENLARK_APT_KEY}" ${CMAKE_CURRENT_BINARY_DIR}/apt-channel channel)
if(channel)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUENLARK_APT_KEY}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/apt-channel/quenlark-archive-keyring.gpg DESTINATION /usr/share/keyrings)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/apt-channel/quenlark.sources DESTINATION /etc/apt/sources.list.d)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/apt-channel/lintian-overrides DESTINATION share/lintian/overrides
          RENAME quenlark)
  set(QUENLARK_CONFFILES ${CMAKE_CURRENT_BINARY_DIR}/apt-channel/conffiles PARENT_SCOPE)
else()
  set(QUENLARK_CONFFILES "" PARENT_SCOPE)
endif()
