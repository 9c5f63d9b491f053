#!/usr/bin/env bash
# Runs the engine and processor tests under the sanitizers: AddressSanitizer with
# UndefinedBehaviorSanitizer over the unit tests, ThreadSanitizer over the tests that
# drive several threads (streaming, loading, the render loop against other threads).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitized_build() {
    local dir="$1" flags="$2"; shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTR_BUILD_BENCH=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags"
    cmake --build "$dir" --target "$@"
}

sanitized_build build/asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined" vtr_unit_tests
echo "unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 build/asan/tests/vtr_unit_tests --gtest_brief=1

sanitized_build build/tsan "-fsanitize=thread" vtr_unit_tests vtr_plugin_tests
echo "threaded tests under ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build/tsan/tests/vtr_unit_tests --gtest_brief=1 --gtest_filter='Stream*:DiskVoice*:RenderLoop.Groups*:StreamingService*:Semaphore*:*Thread*:EventQueue*-EngineThreadsScheduling.*'
xvfb-run -a build/tsan/tests/vtr_plugin_tests --gtest_brief=1 --gtest_filter='HostSequences*:AudioThreadRequests*:HostThreads*:Loading*:Library*:Settings*:MissingSamples*:Processor.Editor*:OfflineRendering*:HostCalls*:SharedSettings*:HostParameters.Writes*:ProcessorState.ASave*:Editor.*:EditorControls.NoEdit*:EditorControls.EditsAndRefreshes*:EditorWidgets.FaceFollows*:EditorWidgets.EditsAndRefreshes*'
