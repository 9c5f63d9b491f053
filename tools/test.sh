#!/usr/bin/env bash
# Installs what the tests need (Debian 12, as root), builds everything in one tree, runs
# the sanitizer, target-flag and fuzz passes, then every test under CTest.
# Set VTR_QUICK=1 to skip the sanitizer and fuzz passes in a local edit-test loop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-packages.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/test -j "$(nproc)"

if [ "${VTR_QUICK:-0}" != "1" ]; then
    bash tools/sanitize.sh
    bash tools/native.sh
    bash tools/fuzz.sh 30
fi

ctest --test-dir build/test --output-on-failure -j "$(nproc)"
