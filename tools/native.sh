#!/usr/bin/env bash
# Builds the unit tests for this processor's own instruction set (fused multiply-adds and
# wide vectors where it has them) and runs them: the tests that hold the engine's render
# paths to the same bits must pass whatever the target flags.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=Release -DVTR_BUILD_BENCH=OFF \
    -DCMAKE_C_FLAGS="-march=native" -DCMAKE_CXX_FLAGS="-march=native"
cmake --build build/native --target vtr_unit_tests
echo "unit tests built with -march=native"
build/native/tests/vtr_unit_tests --gtest_brief=1
