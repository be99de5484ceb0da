# The Debian packages the build, the tests and the demo need, per release; sourced by scripts/test,
# scripts/demo, scripts/fuzz and scripts/test-in-debian13. The release is the machine's own, from
# /etc/os-release (QUENLARK_OS_RELEASE names another file of that form).
source "$(dirname "${BASH_SOURCE[0]}")/progress.sh"

# Prints the codename of the release an os-release file describes ("bookworm", "trixie").
quenlark_codename() {
  local file=${1:-${QUENLARK_OS_RELEASE:-/etc/os-release}}
  (. "$file" && echo "${VERSION_CODENAME:-}")
}

# Packages every release needs under the same name.
QUENLARK_COMMON_PACKAGES=(
  cmake g++ pkg-config make libssl-dev
  qt6-base-dev qt6-translations-l10n qt6-qpa-plugins
  # The launcher asks the X server for the screen, and which process made a window, without the GUI toolkit.
  libxcb1-dev libxcb-randr0-dev libxcb-res0-dev
  libgtest-dev libgmock-dev
  # The browsers of the road from the 「我的电脑」 page; tests run them only in a network namespace of their own.
  chromium firefox-esr
  python3 xvfb xdotool xdg-utils x11-utils x11-apps x11-xserver-utils imagemagick
  fonts-noto-cjk at-spi2-core python3-pyatspi dbus
  ca-certificates iproute2 openssl util-linux desktop-file-utils dpkg-dev file libfile-mimeinfo-perl shared-mime-info
  clang-format
  # The package's update channel reads its key with gpg (its tests make keys, which needs the agent); its
  # metainfo is checked with appstreamcli.
  gpg gpg-agent appstream
  # scripts/test lists the C++ files it checks with git.
  git
  # Real desktop sessions on Wayland for the window tests (run only in a network namespace of their own), and
  # what the launcher and the SDL client need there: Qt's Wayland plugin, libdecor's title bars.
  gnome-shell kwin-wayland kwin-style-breeze xwayland qt6-wayland libdecor-0-plugin-1-cairo python3-gi gir1.2-gtk-3.0
  # A silent network loss in a test's own network namespace: DROP rules there, never on the machine's own.
  nftables
)

# FreeRDP 3: on Debian 12 from bookworm-backports (quenlark_install_freerdp3), on Debian 13 from main.
QUENLARK_FREERDP3_PACKAGES=(freerdp3-x11 freerdp3-sdl freerdp3-wayland freerdp3-shadow-x11 winpr3-utils)

# The clang whose libFuzzer and sanitizer runtimes each release ships (scripts/fuzz).
quenlark_clang_version() {
  case $1 in
    bookworm) echo 14 ;;
    *) echo 19 ;;
  esac
}

# Prints the packages release codename needs beyond FreeRDP 3 on Debian 12, one a line. Debian 12 keeps
# FreeRDP 2.11 beside 3 (the tests run both) and makes the Debian 13 root with mmdebstrap; Debian 13 has
# FreeRDP 3 only, in main. A release not named here gets Debian 13's list, the newest known.
quenlark_release_packages() {
  local codename=$1
  local clang
  clang=$(quenlark_clang_version "$codename")
  printf '%s\n' "${QUENLARK_COMMON_PACKAGES[@]}" "clang-$clang" "libclang-rt-$clang-dev"
  case $codename in
    bookworm) printf '%s\n' freerdp2-x11 freerdp2-shadow-x11 winpr-utils mmdebstrap clang-tidy-14 ;;
    *) printf '%s\n' "${QUENLARK_FREERDP3_PACKAGES[@]}" ;;
  esac
}

QUENLARK_CODENAME=$(quenlark_codename)
case $QUENLARK_CODENAME in
  bookworm | trixie) ;;
  *) echo "Debian 12 (bookworm) and 13 (trixie) are the releases known here, not '$QUENLARK_CODENAME':" \
       "using the package names of Debian 13" >&2 ;;
esac
# What the packages pass (scripts/test-packages) needs on the machine itself, beyond the suite's list: roots, a
# signed repository of the built packages, and what tells two builds apart. Debian's checkers (lintian,
# hardening-check, appstreamcli) run inside its roots, from their own release.
QUENLARK_PACKAGES_PASS_TOOLS=(mmdebstrap apt-utils gpg diffoscope-minimal)
# Only where that pass runs: never in the Debian 13 root, which has no network to fetch them.
mapfile -t QUENLARK_PACKAGES < <(quenlark_release_packages "$QUENLARK_CODENAME")
QUENLARK_CLANG_VERSION=$(quenlark_clang_version "$QUENLARK_CODENAME")

# Prints the given packages that are not installed, one a line.
quenlark_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
  return 0
}

# Sets QUENLARK_AS_ROOT to what a command is prefixed with to run as root: nothing for root, sudo otherwise.
# Without root or sudo it says so of the missing packages given, before anything is done, and fails.
quenlark_as_root_for() {
  QUENLARK_AS_ROOT=()
  [ "$(id -u)" -eq 0 ] && return 0
  if ! command -v sudo >/dev/null; then
    echo "Missing packages ($*), and installing them needs root or sudo, which this machine lacks" >&2
    return 1
  fi
  QUENLARK_AS_ROOT=(sudo)
}

# Installs what is missing, non-interactively: as root directly, otherwise through sudo.
# quenlark_install_packages [PACKAGE ...]: installs what is missing of QUENLARK_PACKAGES and the given ones.
quenlark_install_packages() {
  local missing=()
  mapfile -t missing < <(quenlark_missing_packages "${QUENLARK_PACKAGES[@]}" "$@" | awk '!seen[$0]++')
  [ ${#missing[@]} -eq 0 ] && return 0
  quenlark_as_root_for "${missing[@]}" || return 1
  echo "Installing: ${missing[*]}"
  echo "  apt: reading the package lists"
  quenlark_apt "${QUENLARK_AS_ROOT[@]}" apt-get update
  quenlark_apt "${QUENLARK_AS_ROOT[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

# Debian 12 has FreeRDP 3 in its backports suite, which is enabled from the machine's own Debian archive:
# the repository names no mirror.
QUENLARK_BACKPORTS_FILE=quenlark-backports.sources

# Prints every enabled binary entry of the APT sources under apt_dir (sources.list, sources.list.d/*.list
# one a line, sources.list.d/*.sources in deb822 form), one "URI<TAB>SUITE<TAB>SIGNED-BY" line per URI and
# suite; SIGNED-BY is empty unless it names a key file.
quenlark_apt_entries() {
  local apt_dir=$1
  local files=()
  [ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
  local file
  for file in "$apt_dir"/sources.list.d/*.list; do [ -f "$file" ] && files+=("$file"); done
  [ ${#files[@]} -gt 0 ] && awk '
    { sub(/#.*/, "") }
    $1 != "deb" { next }
    {
      signed = ""; field = 2
      if ($2 ~ /^\[/) {
        # Options in brackets: [arch=amd64 signed-by=/path], perhaps with spaces inside.
        options = ""
        for (; field <= NF; field++) { options = options " " $field; if ($field ~ /\]$/) { field++; break } }
        if (match(options, /signed-by=[^] ]+/)) signed = substr(options, RSTART + 10, RLENGTH - 10)
      }
      if (field + 1 <= NF) print $field "\t" $(field + 1) "\t" (signed ~ /^\// ? signed : "")
    }' "${files[@]}"
  for file in "$apt_dir"/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Paragraphs apart by blank lines; a field may go on in indented lines (an inline key), which are skipped.
    awk '
      function flush(   u, s, uris, suites, nu, ns) {
        if (types ~ /(^| )deb( |$)/ && tolower(enabled) != "no") {
          nu = split(uri_list, uris, " "); ns = split(suite_list, suites, " ")
          for (u = 1; u <= nu; u++) for (s = 1; s <= ns; s++)
            print uris[u] "\t" suites[s] "\t" (signed ~ /^\// ? signed : "")
        }
        types = ""; uri_list = ""; suite_list = ""; signed = ""; enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      {
        name = tolower($0); sub(/:.*/, "", name)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (name == "types") types = value
        else if (name == "uris") uri_list = value
        else if (name == "suites") suite_list = value
        else if (name == "signed-by") signed = value
        else if (name == "enabled") enabled = value
      }
      END { flush() }' "$file"
  done
  return 0
}

# Prints the entry ("URI<TAB>SUITE<TAB>SIGNED-BY") of the archive that serves Debian codename itself among
# the APT sources under apt_dir, the first one; fails when none does.
quenlark_archive_entry() {
  local apt_dir=$1 codename=$2
  quenlark_apt_entries "$apt_dir" | awk -F '\t' -v suite="$codename" '$2 == suite { print; found = 1; exit }
    END { exit !found }'
}

# Prints the deb822 entry that enables codename-backports from the archive that serves codename itself;
# prints nothing when some entry already names codename-backports. Fails when no entry serves codename.
quenlark_backports_entry() {
  local apt_dir=$1 codename=$2
  if quenlark_archive_entry "$apt_dir" "$codename-backports" >/dev/null; then
    return 0
  fi
  local archive
  if ! archive=$(quenlark_archive_entry "$apt_dir" "$codename"); then
    echo "No APT source for Debian $codename under $apt_dir: cannot enable $codename-backports" >&2
    return 1
  fi
  local uri signed
  uri=$(printf '%s' "$archive" | cut -f 1)
  signed=$(printf '%s' "$archive" | cut -f 3)
  [ -z "$signed" ] && [ -f /usr/share/keyrings/debian-archive-keyring.gpg ] &&
    signed=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\n' "$uri" "$codename"
  [ -n "$signed" ] && printf 'Signed-By: %s\n' "$signed"
  return 0
}

# Installs the FreeRDP 3 packages that are missing, non-interactively, as root directly or through sudo; on
# Debian 12 from bookworm-backports, enabled first where no entry names it yet.
quenlark_install_freerdp3() {
  local missing=()
  mapfile -t missing < <(quenlark_missing_packages "${QUENLARK_FREERDP3_PACKAGES[@]}")
  [ ${#missing[@]} -eq 0 ] && return 0
  quenlark_as_root_for "${missing[@]}" || return 1
  local codename=$QUENLARK_CODENAME target=()
  if [ "$codename" = bookworm ]; then
    local entry
    entry=$(quenlark_backports_entry /etc/apt "$codename") || return 1
    if [ -n "$entry" ]; then
      echo "Enabling $codename-backports in /etc/apt/sources.list.d/$QUENLARK_BACKPORTS_FILE"
      printf '%s\n' "$entry" | "${QUENLARK_AS_ROOT[@]}" tee "/etc/apt/sources.list.d/$QUENLARK_BACKPORTS_FILE" >/dev/null
    fi
    target=(-t "$codename-backports")
  fi
  echo "Installing: ${missing[*]}"
  echo "  apt: reading the package lists"
  quenlark_apt "${QUENLARK_AS_ROOT[@]}" apt-get update
  quenlark_apt "${QUENLARK_AS_ROOT[@]}" apt-get install -y --no-install-recommends "${target[@]}" "${missing[@]}"
}
