#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz/ and runs
# the database fuzzer, starting from the seed corpus.
#   scripts/fuzz.sh [SECONDS]     default 600; findings land in build-fuzz/findings/
set -euo pipefail
cd "$(dirname "$0")/.."
KEYFORT_WITH_FUZZ=1 ./scripts/install-deps.sh
seconds=${1:-600}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEYFORT_BUILD_FUZZ=ON -DKEYFORT_SANITIZE=ON -DKEYFORT_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz --target keyfort-fuzz-database
mkdir -p build-fuzz/corpus-work build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=0
build-fuzz/bin/keyfort-fuzz-database -max_total_time="$seconds" -max_len=65536 -timeout=20 \
    -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 \
    build-fuzz/corpus-work fuzz/corpus/database
