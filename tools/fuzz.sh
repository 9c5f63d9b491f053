#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer) and runs each for a bounded time. Usage: tools/fuzz.sh [seconds-per-target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVTR_BUILD_FUZZERS=ON -DVTR_BUILD_BENCH=OFF
cmake --build build/fuzz --target fuzz_WaveFileFuzz fuzz_EmbeddedBlockFuzz fuzz_VtnLoadFuzz fuzz_vtn_seeds \
    fuzz_StateRestoreFuzz fuzz_state_seeds fuzz_PictureFuzz fuzz_LayoutTextFuzz fuzz_editor_seeds

work=build/fuzz/corpus
rm -rf "$work"
mkdir -p "$work/vtn" "$work/wave" "$work/block" "$work/state" "$work/picture" "$work/layout"
build/fuzz/tests/fuzz/fuzz_vtn_seeds "$work/vtn"
build/fuzz/tests/fuzz/fuzz_state_seeds "$work/state"
build/fuzz/tests/fuzz/fuzz_editor_seeds "$work/picture" "$work/layout"

run() {
    local target="$1" corpus="$2"; shift 2
    echo "fuzzing $target for $seconds s"
    "build/fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=4096 \
        -print_final_stats=1 "$@" "$corpus" 2>&1 | tail -n 12
}

run WaveFileFuzz "$work/wave" -dict=tests/fuzz/wave.dict
run EmbeddedBlockFuzz "$work/block"
run VtnLoadFuzz "$work/vtn" -max_len=131072 -timeout=5
run StateRestoreFuzz "$work/state" -max_len=8192
# A picture or layout that takes the decoders or the parser long is a finding: their work
# is bounded by what the input may produce (the seeds hold shapes that took seconds, and
# far longer in this sanitized build). The layout check charges the parser's repeated work
# without repeating it; the target parses what passes a 64th of the skin's work limit.
run PictureFuzz "$work/picture" -max_len=65536 -timeout=1
run LayoutTextFuzz "$work/layout" -max_len=1048576 -timeout=10 -dict=tests/fuzz/layout.dict
