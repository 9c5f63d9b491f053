#!/usr/bin/env bash
# The Debian 12 packages the build, the tests and the benchmarks need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source fst-dev
    libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev
    libxcursor-dev libxcomposite-dev libxtst-dev libgl-dev libgtk-3-dev libwebkit2gtk-4.0-dev
    libcurl4-gnutls-dev zlib1g-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev
    libgtest-dev googletest xvfb xauth libfftw3-dev clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
