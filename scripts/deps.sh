#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang ccache
  # clang's libFuzzer and sanitizer runtimes (the fuzz harnesses); clang only
  # recommends them
  libclang-rt-dev
  # media library (decode, encode, mux)
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  # sample-rate conversion
  libsoxr-dev
  # Ogg Vorbis
  libvorbis-dev
  # AMR narrow-band and wide-band
  libopencore-amrnb-dev libopencore-amrwb-dev libvo-amrwbenc-dev
  # tracker modules, MIDI and its sound font
  libopenmpt-dev libfluidsynth-dev timgm6mb-soundfont
  # tags
  libtag1-dev
  # loudness measurement (EBU R128)
  libebur128-dev
  # window
  qt6-base-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg sox
  # screenshots: a virtual screen with a window manager, its tools, icons
  xvfb openbox x11-utils x11-xserver-utils imagemagick xdotool adwaita-icon-theme
  # the Debian package (scripts/package.sh): manual pages, icons, checks of
  # the package and its metadata, the installed program's manual and zsh
  # completion
  dpkg-dev help2man librsvg2-bin lintian appstream desktop-file-utils man-db zsh
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
