#!/usr/bin/env bash
# Installs what the tests need, builds, starts a private X server with a window
# manager, and runs the whole suite with ctest. Exits non-zero on any failure.
#   KEYFORT_SANITIZE=1 ./test.sh   runs the suite in an ASan+UBSan build (build-asan/)
#   ./test.sh -R Name              passes extra arguments to ctest
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

builddir=build
cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DKEYFORT_WARNINGS_AS_ERRORS=ON)
if [ "${KEYFORT_SANITIZE:-0}" = 1 ]; then
    builddir=build-asan
    cmake_args=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEYFORT_SANITIZE=ON)
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fi
cmake -S . -B "$builddir" "${cmake_args[@]}" >/dev/null
cmake --build "$builddir"

source scripts/test-display.sh
start_test_display
trap stop_test_display EXIT

ctest --test-dir "$builddir" --output-on-failure -j "$(nproc)" --timeout 300 "$@"
