#!/usr/bin/env bash
# Installs the Debian 12 packages VYR needs, and only those still missing.
#   install-deps.sh          building and running the program
#   install-deps.sh test     the same, and the tools the tests drive
#   install-deps.sh bench    the same as "test", and the benchmark library
#   install-deps.sh fuzz     the same as "test", and clang with libFuzzer
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

want=${1:-run}
case "$want" in
  run|test|bench|fuzz) ;;
  *) echo "install-deps: unknown set '$want' (run, test, bench or fuzz)" >&2; exit 2 ;;
esac

# Building and running the program. The desktop's own sound server is
# reached through ALSA's PulseAudio plugin; none is installed here.
packages=(
  build-essential cmake ninja-build pkg-config
  libimgui-dev libglfw3-dev libvulkan-dev libpng-dev
  portaudio19-dev libasound2-dev libasound2-plugins
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libsoxr-dev
  libboost-dev libboost-stacktrace-dev
  nlohmann-json3-dev libcurl4-openssl-dev libfmt-dev
  # The remote keeps only a salted hash of its PIN beside the sign-ins.
  libssl-dev
  # Faces for every script the titles may hold, found through fontconfig.
  fonts-dejavu-core fonts-noto-core fonts-noto-cjk libfontconfig-dev libfreetype-dev
  # Hebrew and Arabic titles ordered and joined for drawing.
  libfribidi-dev libfribidi0
  mesa-vulkan-drivers zenity
)

if [ "$want" != run ]; then
  packages+=(
    libgtest-dev libgmock-dev
    # A virtual display, screenshots and pointer clicks for the window tests.
    xvfb xauth imagemagick x11-apps xdotool vulkan-tools
    # The pointer moved and clicked from the tests themselves, each step
    # waited on until the program has drawn a frame after it.
    libxtst-dev libxdamage-dev
    # A private PulseAudio with a null sink, recorded by the sound tests.
    pulseaudio pulseaudio-utils alsa-utils
    ffmpeg sox curl
    # OCR of the window's titles and labels in screenshots (Cyrillic, Japanese).
    tesseract-ocr tesseract-ocr-rus tesseract-ocr-jpn
    # The remote page's browser test: headless Chromium driven from Node.
    chromium nodejs
  )
fi
case "$want" in
  bench) packages+=(libbenchmark-dev) ;;
  # The fuzz build (-DVYR_FUZZ=ON) needs clang and its libFuzzer runtime.
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

# Some Node builds bring npm with them; Debian's own needs its package.
if [ "$want" != run ]; then
  command -v npm >/dev/null 2>&1 || missing+=(npm)
fi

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
