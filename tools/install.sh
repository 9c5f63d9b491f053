#!/usr/bin/env bash
# Builds both plug-ins and installs them for the user who runs it, where Linux hosts look
# for them: ~/.vst3/VTRWin.vst3 and ~/.vst/VTRWin.so. Run it as yourself: root is needed
# only to install missing Debian packages, and is asked for through sudo for that step
# alone. Run under sudo, it still installs into the home of the user who called sudo,
# owned by that user, never into root's home.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
    target_user="$SUDO_USER"
    target_home="$(getent passwd "$SUDO_USER" | cut -d: -f6)"
else
    target_user="$(id -un)"
    target_home="$HOME"
fi

if [ -z "$target_home" ] || [ ! -d "$target_home" ]; then
    echo "No home folder found for $target_user." >&2
    exit 1
fi

target_group="$(id -gn "$target_user")"

bash tools/install-packages.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTR_BUILD_TESTS=OFF -DVTR_BUILD_BENCH=OFF
cmake --build build/release --target VTRWin_VST3 VTRWin_VST

# A build made as root under sudo belongs to whoever owns the checkout.
if [ "$(id -u)" -eq 0 ]; then
    chown -R --reference=. build/release
fi

artefacts=build/release/VTRWin_artefacts/Release
vst3_dir="$target_home/.vst3"
vst2_dir="$target_home/.vst"
owner=()

if [ "$(id -u)" -eq 0 ]; then
    owner=(-o "$target_user" -g "$target_group")
fi

for dir in "$vst3_dir" "$vst2_dir"; do
    [ -d "$dir" ] || install -d -m 755 "${owner[@]}" "$dir"
done

rm -rf "$vst3_dir/VTRWin.vst3"
cp -r "$artefacts/VST3/VTRWin.vst3" "$vst3_dir/"
install -m 755 "${owner[@]}" "$artefacts/VST/VTRWin.so" "$vst2_dir/VTRWin.so"

if [ "$(id -u)" -eq 0 ]; then
    chown -R "$target_user:$target_group" "$vst3_dir/VTRWin.vst3"
fi

echo "Installed $vst3_dir/VTRWin.vst3 and $vst2_dir/VTRWin.so for $target_user"
