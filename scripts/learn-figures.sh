#!/usr/bin/env bash
# Figures of learning an entry from Chromium on a private X display: over N
# learned logins in one browser, how many recorded every character of the user
# name and the password, and the time from each page load to the address in the
# entry editor.   ./scripts/learn-figures.sh [N]   (default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target test_learnentry keyfort-inputmonitor >/dev/null

source scripts/test-display.sh
start_test_display
trap stop_test_display EXIT
export QT_QPA_PLATFORM=xcb
export QTEST_FUNCTION_TIMEOUT=1800000

for row in "chromium, German layout" "chromium, Enter"; do
    echo "== learned logins in Chromium, $row ($runs runs)"
    KEYFORT_LEARN_RUNS=$runs dbus-run-session -- build/tests/test_learnentry "learnLogin:$row" 2>&1 |
        grep -E 'learned logins|page load|run [0-9]+:|FAIL|SKIP' || true
done
