#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  # build
  g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  tcl8.6-dev tk8.6-dev libopencv-dev libcurl4-openssl-dev ca-certificates
  nlohmann-json3-dev libarchive-dev libssl-dev libboost-dev libx11-dev libxext-dev
  libopenblas-dev libdnnl-dev libfftw3-dev zlib1g-dev
  # run time
  yt-dlp ffmpeg curl wget xdg-utils
  fonts-noto-core fonts-noto-cjk fonts-dejavu-core
  # tests
  xvfb xauth x11-utils python3 python3-websockets python3-numpy openssl xz-utils clang-format
  espeak-ng
  # screenshots of the widgets as the X server draws them
  imagemagick
  # recording tests: a private sound server with a null sink, a window manager for EWMH
  pulseaudio pulseaudio-utils openbox
  # looking at the screens on Xvfb (import)
  imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
