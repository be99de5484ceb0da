# Debian 12 packages the build, the tests and the demo need; sourced by scripts/test and scripts/demo.
QUENLARK_PACKAGES=(
  cmake g++ pkg-config make libssl-dev
  qt6-base-dev qt6-translations-l10n qt6-qpa-plugins
  libgtest-dev libgmock-dev
  python3 xvfb xdotool xdg-utils x11-utils x11-apps imagemagick
  freerdp2-x11 freerdp2-shadow-x11 winpr-utils
  fonts-noto-cjk at-spi2-core python3-pyatspi dbus
  ca-certificates iproute2 openssl util-linux desktop-file-utils dpkg-dev file libfile-mimeinfo-perl shared-mime-info
  clang-14 libclang-rt-14-dev
)

# Installs what is missing, non-interactively: as root directly, otherwise through sudo.
quenlark_install_packages() {
  local missing=()
  local package
  for package in "${QUENLARK_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
