#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, and only those that are missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache mold pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-websockets-dev qt6-multimedia-dev qt6-speech-dev qt6-declarative-dev
  qt6-speech-speechd-plugin qt6-svg-dev qt6-image-formats-plugins
  qt6-translations-l10n  # Qt's own dialog buttons, file dialog and text-field menus in the user's language
  gstreamer1.0-plugins-good
  libsimdjson-dev qcoro-qt6-dev libsecret-1-dev libxcb1-dev libxcb-shape0-dev libxcb-render0-dev libxcb-shm0-dev
  libxcb-xfixes0-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libopencv-imgproc-dev
  libheif-dev libwebp-dev
  libzstd-dev  # the bake's store for its keyed frames
  fonts-noto-cjk fonts-noto-color-emoji
  googletest xvfb xauth python3
  openbox xdotool x11-utils  # end-to-end tests under a window manager: its windows found, measured and clicked
  gnome-keyring dbus dbus-x11 trayer libglib2.0-bin
  xcompmgr  # the compositing manager the end-to-end tests start and stop under the running pet
  ffmpeg  # makes the clips of a PetAnimator test, and is bench/keying_bake's yardstick for our keying and baking
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
