#!/usr/bin/env bash
# The Debian 12 packages the build, the tests and the benchmarks use. Only what is missing
# is installed; that step needs root, and asks for it through sudo when run by another user.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source fst-dev
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxtst-dev
    zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev googletest xvfb xauth libfftw3-dev libfluidsynth-dev clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ "${#missing[@]}" -eq 0 ] && exit 0

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "Installing ${missing[*]} needs root, and sudo is not available." >&2
        exit 1
    fi
}

as_root env DEBIAN_FRONTEND=noninteractive apt-get update
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
