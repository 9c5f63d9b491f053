#!/usr/bin/env bash
# Installs the build dependencies (Debian 12, as root), builds both plug-ins and installs
# them where Linux hosts look for them: ~/.vst3/VTRWin.vst3 and ~/.vst/VTRWin.so.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-packages.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTR_BUILD_TESTS=OFF -DVTR_BUILD_BENCH=OFF
cmake --build build/release --target VTRWin_VST3 VTRWin_VST

artefacts=build/release/VTRWin_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.vst"
rm -rf "$HOME/.vst3/VTRWin.vst3"
cp -r "$artefacts/VST3/VTRWin.vst3" "$HOME/.vst3/"
install -m 755 "$artefacts/VST/VTRWin.so" "$HOME/.vst/VTRWin.so"

echo "Installed $HOME/.vst3/VTRWin.vst3 and $HOME/.vst/VTRWin.so"
