#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Quick when all are there.
#   scripts/install-deps.sh          what the build and the test run need (the checked tree's
#                                    sanitizer runtimes included)
#   scripts/install-deps.sh --fuzz   also clang and its fuzzing runtime, for tests/fuzz/run.sh
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev
  libcurl4-openssl-dev nlohmann-json3-dev libbrotli-dev libicu-dev
  bubblewrap xdg-dbus-proxy librsvg2-common
  weston xwayland xserver-xorg-core xserver-xorg-video-dummy
  gsettings-desktop-schemas libproxy1-plugin-webkit
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils x11-xserver-utils dbus dbus-x11 xclip openbox
  python3 python3-gi gir1.2-glib-2.0 gir1.2-gtk-3.0 ca-certificates glib-networking libgl1-mesa-dri
  fonts-dejavu-core fonts-droid-fallback
  dpkg-dev desktop-file-utils groff-base nginx-light
  gstreamer1.0-tools gstreamer1.0-plugins-good gdb iproute2
  libasan8 libubsan1
)
[ "${1:-}" != "--fuzz" ] || PACKAGES+=(clang libclang-rt-14-dev)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q "${missing[@]}"
