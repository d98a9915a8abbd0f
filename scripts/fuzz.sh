#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan in build-fuzz/ and runs
# them, each starting from its seed corpus in fuzz/corpus/<target>/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   SECONDS per target, default 600;
#                                           TARGET database, rtf (default both);
#                                           findings land in build-fuzz/findings/
set -euo pipefail
cd "$(dirname "$0")/.."
KEYFORT_WITH_FUZZ=1 ./scripts/install-deps.sh
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(database rtf)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKEYFORT_BUILD_FUZZ=ON -DKEYFORT_SANITIZE=ON -DKEYFORT_BUILD_TESTS=OFF >/dev/null
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=0
for target in "${targets[@]}"; do
    cmake --build build-fuzz --target "keyfort-fuzz-$target"
    mkdir -p "build-fuzz/corpus-work/$target"
    echo "== keyfort-fuzz-$target, $seconds s"
    "build-fuzz/bin/keyfort-fuzz-$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
        -artifact_prefix="build-fuzz/findings/$target-" -print_final_stats=1 \
        "build-fuzz/corpus-work/$target" "fuzz/corpus/$target"
done
