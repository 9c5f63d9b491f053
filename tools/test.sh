#!/usr/bin/env bash
# Installs what the tests need (Debian 12, as root), builds everything in one tree and
# runs every test under CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-packages.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/test -j "$(nproc)"
ctest --test-dir build/test --output-on-failure -j "$(nproc)"
