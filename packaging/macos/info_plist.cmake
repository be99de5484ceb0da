# Writes the macOS bundle's Info.plist from Info.plist.in and the cache variables Info.json is written
# from: QuenlarkAPI from QUENLARK_API and QuenlarkWeb from QUENLARK_WEB, each left out when empty as in
# Info.json, so that both dictionaries always name the same service.

# The value as XML character data: the ampersand first, so the other replacements are not escaped twice.
function(quenlark_xml_text variable value)
  string(REPLACE "&" "&amp;" value "${value}")
  string(REPLACE "<" "&lt;" value "${value}")
  string(REPLACE ">" "&gt;" value "${value}")
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

function(quenlark_write_info_plist output)
  set(QUENLARK_PLIST_SERVICE_KEYS "")
  foreach(pair "QuenlarkAPI;QUENLARK_API" "QuenlarkWeb;QUENLARK_WEB")
    list(GET pair 0 key)
    list(GET pair 1 variable)
    if("${${variable}}" STREQUAL "")
      continue()
    endif()
    quenlark_xml_text(value "${${variable}}")
    string(APPEND QUENLARK_PLIST_SERVICE_KEYS "\t<key>${key}</key>\n\t<string>${value}</string>\n")
  endforeach()
  quenlark_xml_text(QUENLARK_PLIST_BUNDLE_IDENTIFIER "${QUENLARK_BUNDLE_IDENTIFIER}")
  # @ONLY: what is put in is not looked at again, so an address holding "@" or "${" stays as it is.
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Info.plist.in ${output} @ONLY)
endfunction()
