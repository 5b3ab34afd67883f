#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing VYR needs.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libimgui-dev libglfw3-dev libvulkan-dev libpng-dev
  portaudio19-dev libasound2-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsoxr-dev
  libboost-dev libboost-stacktrace-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libfmt-dev
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk libfontconfig-dev libfreetype-dev
  xvfb xauth imagemagick x11-apps xdotool mesa-vulkan-drivers vulkan-tools
  pulseaudio pulseaudio-utils libasound2-plugins alsa-utils
  ffmpeg sox zenity curl
  # Tests only: the screenshots' titles and labels read back by OCR.
  tesseract-ocr tesseract-ocr-rus tesseract-ocr-jpn
  # The remote page's browser test: headless Chromium driven from Node.
  chromium nodejs
  # The fuzz build (-DVYR_FUZZ=ON) needs clang and its libFuzzer runtime.
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# Some Node builds bring npm with them; Debian's own needs its package.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
