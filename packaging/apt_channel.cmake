# The update channel apt follows: a repository and the public key that signs it.
#
# quenlark_apt_channel(<repository> <key file> <output folder> <result variable>)
#   Both empty: no channel, the result is false. Otherwise both must be given; the repository an https
#   address (plain http only on loopback, where nobody on the way can hand apt other packages) and the key
#   file one or more public OpenPGP keys, armoured or binary, and no secret key. Writes into the folder
#     quenlark-archive-keyring.gpg  the key in binary form, as apt reads a Signed-By file
#     quenlark.sources              the deb822 source: suite stable, component main, Signed-By that keyring
#                                   installed in /usr/share/keyrings (the key is trusted for this source
#                                   alone; apt-key is never used)
#     conffiles                     the package's list of conffiles: the source
#     lintian-overrides             why the package may install an apt source
#   and sets the result to true. Any fault stops the configure with its reason.
#
# Also usable as a script:
#   cmake -DREPOSITORY=<url> -DKEY=<file> -DOUTPUT=<folder> -P packaging/apt_channel.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(quenlark_apt_channel repository key output result)
  set(${result} FALSE PARENT_SCOPE)
  if(repository STREQUAL "" AND key STREQUAL "")
    return()
  endif()
  if(repository STREQUAL "" OR key STREQUAL "")
    message(FATAL_ERROR "QUENLARK_APT_REPOSITORY and QUENLARK_APT_KEY are given together: a repository apt cannot "
                        "check, or a key for no repository, is no update channel")
  endif()
  set(path "(/[^ \t\r\n]*)?")
  if(NOT repository MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?${path}$"
     AND NOT repository MATCHES "^http://(127\\.[0-9]+\\.[0-9]+\\.[0-9]+|\\[::1\\])(:[0-9]+)?${path}$")
    message(FATAL_ERROR "QUENLARK_APT_REPOSITORY '${repository}' is no https address (plain http only on "
                        "loopback: 127.0.0.0/8 or [::1])")
  endif()
  if(NOT EXISTS "${key}" OR IS_DIRECTORY "${key}")
    message(FATAL_ERROR "QUENLARK_APT_KEY '${key}' is no file")
  endif()
  find_program(QUENLARK_GPG gpg)
  if(NOT QUENLARK_GPG)
    message(FATAL_ERROR "QUENLARK_APT_KEY needs gpg to be read: install gpg")
  endif()

  file(MAKE_DIRECTORY "${output}")
  # A home of its own, so the builder's keyrings are neither read nor written.
  set(home "${output}/gnupg")
  file(REMOVE_RECURSE "${home}")
  file(MAKE_DIRECTORY "${home}")
  file(CHMOD "${home}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND "${QUENLARK_GPG}" --homedir "${home}" --batch --with-colons --show-keys "${key}"
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
  # A secret key in the package would let everyone who installs it sign its updates.
  if(NOT status EQUAL 0 OR NOT listing MATCHES "(^|\n)pub:" OR listing MATCHES "(^|\n)sec:")
    file(REMOVE_RECURSE "${home}")
    message(FATAL_ERROR "QUENLARK_APT_KEY '${key}' holds no public OpenPGP key, or a secret one")
  endif()
  set(keyring "${output}/quenlark-archive-keyring.gpg")
  file(REMOVE "${keyring}")
  file(STRINGS "${key}" armour REGEX "^-----BEGIN PGP PUBLIC KEY BLOCK-----" LIMIT_COUNT 1)
  if(armour)
    execute_process(COMMAND "${QUENLARK_GPG}" --homedir "${home}" --batch --dearmor --output "${keyring}" "${key}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      file(REMOVE_RECURSE "${home}")
      message(FATAL_ERROR "gpg --dearmor '${key}' failed")
    endif()
  else()
    file(COPY_FILE "${key}" "${keyring}")
  endif()
  file(REMOVE_RECURSE "${home}")
  file(CHMOD "${keyring}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(CONFIGURE OUTPUT "${output}/quenlark.sources" @ONLY CONTENT
"Types: deb
URIs: @repository@
Suites: stable
Components: main
Signed-By: /usr/share/keyrings/quenlark-archive-keyring.gpg
")
  file(CONFIGURE OUTPUT "${output}/conffiles" CONTENT "/etc/apt/sources.list.d/quenlark.sources\n")
  # lintian's rule is for the distribution's own packages, which never add a source; pointing apt at the
  # vendor's repository is what this package's channel is for.
  file(CONFIGURE OUTPUT "${output}/lintian-overrides" CONTENT
"# The vendor's package points apt at the vendor's own repository for its updates: that is its purpose.
quenlark: package-installs-apt-sources [etc/apt/sources.list.d/quenlark.sources]
")
  set(${result} TRUE PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quenlark_apt_channel("${REPOSITORY}" "${KEY}" "${OUTPUT}" channel)
endif()
