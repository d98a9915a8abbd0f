#!/usr/bin/env bash
# Installs what the benchmark needs (Botan 2, for comparison only), builds the
# benchmark program in Release in build-bench/ and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
KEYFORT_WITH_BENCH=1 ./scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEYFORT_BUILD_BENCH=ON \
      -DKEYFORT_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench
build-bench/bin/keyfort-bench "$@"
