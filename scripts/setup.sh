#!/usr/bin/env bash
# Installs the Debian packages the build needs (only those missing), then
# configures and builds one build folder. Sourced by run.sh and test.sh.
#   setup_packages            install what is missing (root, or sudo)
#   build_preset NAME [ARGS]  configure and build one preset of CMakePresets.json
set -euo pipefail

KL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KL_JOBS=${KL_JOBS:-$(nproc)}

KL_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  libsdl2-dev libfreetype-dev zlib1g-dev
  libfluidsynth-dev fluid-soundfont-gm
  libenet-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  espeak-ng fonts-dejavu-core sox imagemagick xvfb xauth
)

setup_packages() {
  local missing=()
  for p in "${KL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  # The frontend setting goes through env inside the privileged command:
  # sudo resets the environment, and a package that asks a question (tzdata
  # on a fresh root) would stop the install.
  local as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    as_root=(sudo "${as_root[@]}")
  fi
  echo "installing: ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build_preset() {
  local preset=$1; shift
  (cd "$KL_ROOT" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$KL_JOBS")
}
