#!/usr/bin/env bash
# Figures of web logins through the browser extension on a private X display,
# in real Chromium and firefox-esr with the extension and the native host:
# over N fills in each browser, how many set every character exactly and the
# time from the double click to the last value set (measured in the page); over
# N learned forms, the time from the submitted form to the rows in the entry
# editor.   ./scripts/browser-fill-figures.sh [N]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target test_browserfill keyfort-browser-host keyfort-inputmonitor >/dev/null

source scripts/test-display.sh
start_test_display
trap stop_test_display EXIT
export QT_QPA_PLATFORM=xcb QTEST_FUNCTION_TIMEOUT=3600000 KEYFORT_FILL_RUNS=$runs

echo "== fills by double click ($runs in each browser)"
build/tests/test_browserfill fillFigures 2>&1 | grep -E 'fills that set|fill [0-9]+:|SKIP|FAIL' || true
echo "== learned forms ($runs in each browser)"
build/tests/test_browserfill learnFromSubmittedForm 2>&1 | grep -E 'submitted form|learned forms|run [0-9]+:|SKIP|FAIL' || true
